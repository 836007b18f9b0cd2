// The records a C writer keeps beside its captures: frame checksums and the
// capture log.
#include "../platform/wide_text.h"
#include "../writer/c_handles.h"

using namespace orvella;

extern "C" {

// Tells a writer's records where to keep frame checksums and the capture log. Both setters widen a
// UTF-8 path and move it into the records, which own it from then on. A path that is not UTF-8 is
// refused before the records are touched, so the earlier setting stays.
ORVELLA_CAPI int ORVELLA_CALL orvella_set_frame_hashes(orvella_writer* writer, const char* path,
                                                       int hash) {
  if (!writer || (hash != ORVELLA_HASH_MD5 && hash != ORVELLA_HASH_SHA256))
    return ORVELLA_ERR_INVALID_ARG;
  return Guarded([&] {
    std::unique_ptr<wchar_t[]> wide;
    // A null path is no error here: it reaches the records as a null pointer.
    if (path) {
      wide = ToWide(path, NarrowEncoding::kUtf8);
      if (!wide) return Refuse(writer->message, ORVELLA_ERR_INVALID_ARG, "the path is not UTF-8");
    }
    writer->records.SetFrameHashes(std::move(wide),
                                   hash == ORVELLA_HASH_MD5 ? DigestKind::kMd5 : DigestKind::kSha256);
    return ORVELLA_OK;
  });
}

ORVELLA_CAPI int ORVELLA_CALL orvella_set_capture_log(orvella_writer* writer, const char* path) {
  if (!writer) return ORVELLA_ERR_INVALID_ARG;
  return Guarded([&] {
    std::unique_ptr<wchar_t[]> wide;
    if (path) {
      wide = ToWide(path, NarrowEncoding::kUtf8);
      if (!wide) return Refuse(writer->message, ORVELLA_ERR_INVALID_ARG, "the path is not UTF-8");
    }
    // A null path arrives here as null too, without passing through ToWide.
    writer->records.SetCaptureLog(std::move(wide));
    return ORVELLA_OK;
  });
}

}  // extern "C"
