// The stream descriptions of a capture, read back from the header list that
// Open wrote: the Param or description the host gave, as far as the file's
// bytes depend on it.
#ifndef ORVELLA_RECOVERY_HEADER_READER_H
#define ORVELLA_RECOVERY_HEADER_READER_H

#include <stdint.h>

#include <memory>

#include "../base/avi_format.h"
#include "../format/format_headers.h"
#include "../format/stream_description.h"
#include "../platform/os.h"
#include "../riff/file_metadata.h"

namespace orvella {

enum class HeaderVerdict { kOurs, kNotOurs, kDamaged, kReadFailed };

class HeaderReader {
 public:
  HeaderReader();

  // Reads and checks the header list of the file (fileSize bytes long).
  HeaderVerdict Read(os::FileHandle file, uint64_t fileSize);

  // Valid after kOurs. Its metadata points into this reader.
  const StreamDescription& description() const { return description_; }
  bool openDml() const { return description_.openDml; }
  uint8_t streamCount() const { return streamCount_; }
  // The header list as on disk, from offset 12, and its length (the "INFO"
  // list behind it follows in bytes(), infoSize() long).
  const uint8_t* bytes() const { return bytes_.get(); }
  uint32_t size() const { return size_; }
  uint32_t infoSize() const { return infoSize_; }

 private:
  HeaderReader(const HeaderReader&);
  HeaderReader& operator=(const HeaderReader&);

  HeaderVerdict Parse();
  // The "INFO" list, if one follows the header list.
  HeaderVerdict ReadInfoList(os::FileHandle file, uint64_t fileSize);
  // Each stream's name and the video properties, from the chunks behind the
  // formats and indx areas.
  bool ParseStreamMetadata();
  // A list the C++ interface wrote: its Param, chunk rates solved from the
  // buffer sizes on disk.
  HeaderVerdict ParseCppForm();
  // Any list of the C interface: formats as they are, the fields the chunk
  // rates gave taken as recorded, buffer sizes covering every chunk.
  HeaderVerdict ParseDescription();
  // The chunk rates that give each audio stream of d the chunk size on
  // disk, at the frame rate of ntsc.
  bool SolveChunkRates(bool ntsc, StreamDescription* d) const;
  // Whether the list this library would write for d matches the one on
  // disk in every field Open fixes (lengths, records and sizes aside).
  bool MatchesOwnHeaders(const StreamDescription& d) const;

  StreamDescription description_;
  VideoHeader video_;
  WaveFormatExtensible formats_[kMaxStreams];  // 18 or 40 bytes each
  uint32_t chunkBytes_[kMaxStreams];  // A_k as the stream header gives it
  uint8_t streamCount_;
  std::unique_ptr<uint8_t[]> bytes_;
  uint32_t size_;
  uint32_t infoSize_;
  FileMetadata metadata_;
};

}  // namespace orvella

#endif
