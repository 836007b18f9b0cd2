// The stream descriptions of a capture, read back from the header list that
// Open wrote: the Param the host gave, as far as the file's bytes depend on
// it.
#ifndef ORVELLA_RECOVERY_HEADER_READER_H
#define ORVELLA_RECOVERY_HEADER_READER_H

#include <stdint.h>

#include <memory>

#include "../../include/orvella.h"
#include "../index/avi_format.h"
#include "../platform/os.h"
#include "../format/stream_description.h"
#include "../riff/file_metadata.h"

namespace orvella {

enum class HeaderVerdict { kOurs, kNotOurs, kDamaged, kReadFailed };

class HeaderReader {
 public:
  HeaderReader();

  // Reads and checks the header list of the file (fileSize bytes long).
  HeaderVerdict Read(os::FileHandle file, uint64_t fileSize);

  // Valid after kOurs.
  const Orvella::StreamInfo& info() const { return info_; }
  bool openDml() const { return info_.openDml; }
  uint8_t streamCount() const { return streamCount_; }
  // The INFO tags, stream names and video properties the headers hold.
  const FileMetadata& metadata() const { return metadata_; }
  // The description the headers were written from, metadata included (it
  // points into this reader). False when memory ran out.
  bool Describe(StreamDescription* d) const;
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
  // The chunks behind a stream list's format and indx area: its name and,
  // for the video stream, its properties.
  bool ParseStreamMetadata(const uint8_t* chunks, uint32_t size, uint32_t slot, bool video);
  // The chunk rates that give each audio stream the chunk size on disk.
  bool SolveChunkRates(bool ntsc);
  // Whether the list this library would write for info_ matches the one on
  // disk in every field Open fixes (lengths, records and sizes aside).
  bool MatchesOwnHeaders() const;

  Orvella::StreamInfo info_;
  BITMAPINFOHEADER video_;
  // 40 bytes each, aligned for the format structures.
  WAVEFORMATEXTENSIBLE formats_[kMaxStreams];
  WAVEFORMATEX* formatPointers_[kMaxStreams];
  unsigned int rates_[kMaxStreams];
  uint32_t chunkBytes_[kMaxStreams];  // A_k as the stream header gives it
  uint8_t streamCount_;
  std::unique_ptr<uint8_t[]> bytes_;
  uint32_t size_;
  uint32_t infoSize_;
  FileMetadata metadata_;
};

}  // namespace orvella

#endif
