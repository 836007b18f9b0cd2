// libFuzzer target: any bytes through the validator at every level (the
// format's rules with the chunk table, and our own layout), the inspector,
// and the same bytes once more from a file through the page cache. None may
// read outside the input, crash or hang, and the file must give the answer
// the bytes gave.
#include <stddef.h>
#include <stdint.h>
#include <stdio.h>
#include <unistd.h>

#include <string>

#include "avi_check.h"
#include "byte_view.h"

namespace {

// The input as a file, removed when the fuzzer exits.
struct ScratchFile {
  std::string path = "/tmp/fuzz_tree_" + std::to_string(static_cast<long>(getpid())) + ".avi";
  ~ScratchFile() { remove(path.c_str()); }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  avicheck::Report strict = avicheck::Check(data, size);
  avicheck::Options format = avicheck::FormatLevel();
  uint64_t rows = 0;
  format.onChunk = [&rows](const avicheck::ChunkRow&) { ++rows; };
  avicheck::Report loose = avicheck::Check(avicheck::ByteView(data, size), format);
  if (strict.valid && !loose.valid) __builtin_trap();
  if (loose.valid && rows != loose.chunkCount) __builtin_trap();
  (void)avicheck::Verdict(strict);
  (void)avicheck::JsonReport(loose);
  (void)avicheck::Inspect(data, size, false);
  (void)avicheck::Inspect(avicheck::ByteView(data, size), true, "input", false);

  static const ScratchFile scratch;
  const std::string& path = scratch.path;
  FILE* f = fopen(path.c_str(), "wb");
  if (f == nullptr) return 0;
  const bool written = fwrite(data, 1, size, f) == size;
  if (fclose(f) != 0 || !written) return 0;
  avicheck::Report fromFile = avicheck::CheckFile(path, avicheck::FormatLevel());
  if (fromFile.status != loose.status || fromFile.problem != loose.problem ||
      fromFile.warnings.size() != loose.warnings.size())
    __builtin_trap();
  return 0;
}
