// The body of one RIFF segment: where its data starts, how large its index
// chunks will be, and how it is indexed and written at close.
//
// Terms: P segment start, H header end, D data offset (first sample chunk),
// E data end, n chunks in the segment, k streams.
#ifndef ORVELLA_RIFF_RIFF_AVI_H
#define ORVELLA_RIFF_RIFF_AVI_H

#include <stdint.h>

#include "../base/avi_format.h"
#include "../index/index_entry.h"
#include "../index/super_index.h"
#include "../platform/file_writer.h"
#include "header_list.h"

namespace orvella {

class RiffAvi {
 public:
  virtual ~RiffAvi() {}
  virtual uint64_t GetDataOffset() const = 0;
  // Bytes of the segment's "idx1" for count entries, header included.
  virtual uint32_t GetLegacyIndexSize(uint32_t count) const;
  // Bytes of all the segment's "ix##" chunks for count entries.
  virtual uint32_t GetStandardIndexSize(uint32_t count) const;
  // entries must stay unchanged until WriteTo has run.
  virtual bool BuildIndex(const IndexEntryList& entries) = 0;
  virtual void GetSuperIndexEntry(uint8_t stream, SuperIndexEntry* record) const;
  virtual bool SetSuperIndexEntries(uint8_t stream,
                                    const SuperIndexEntry* records,
                                    uint32_t count);
  // Close: the index chunks first, then what names them.
  virtual bool WriteTo(FileWriter& file) const = 0;

  // What close writes for the segment with no samples, sizes 0 (a reader
  // then takes "movi" to the end of the file); ends positioned at D. The
  // first segment's header list with it.
  virtual bool WriteStartTo(FileWriter& file) const = 0;
  // A checkpoint, in this order: the index chunks, then (after the header
  // list) the sizes that point at them. Only after BuildIndex; never for an
  // AVI 1.0 file, which has no later segment.
  virtual bool WriteIndexTo(FileWriter& file) const;
  virtual bool WriteSizesTo(FileWriter& file) const;
  // While the segment is written, what readers look at first: its RIFF
  // and "movi" sizes as if it ended at dataEnd (absolute), and in a first
  // segment the header list with the streams' lengths so far, formed from
  // P to D and written with one call, positioned at dataEnd afterwards.
  // Never over a sample byte.
  virtual bool WriteProgressTo(FileWriter& file, uint64_t dataEnd,
                               const uint64_t* lengths) const = 0;
  // After a checkpoint: drops what BuildIndex made, so the entries can go.
  virtual void ReleaseIndex() {}
  // The header list of a first segment; null in an "AVIX" segment.
  virtual HeaderList* headers() { return 0; }
};

// D: the first multiple of 2048 that leaves room behind H for the "JUNK"
// header and the "movi" list header.
inline uint64_t DataOffsetFor(uint64_t headerEnd) {
  uint64_t least = headerEnd + kFillerHeaderSize + kMoviHeaderSize;
  return (least + kDataAlignment - 1) & ~static_cast<uint64_t>(kDataAlignment - 1);
}

// The "JUNK" header at H with size D − H − 20, so that it ends exactly where
// the "movi" list header begins. Its body is never written.
bool WriteFiller(FileWriter& file, uint64_t headerEnd, uint64_t dataOffset);

// "LIST" size "movi" at D − 12.
bool WriteMoviHeader(FileWriter& file, uint64_t dataOffset, uint32_t listSize);

// The bytes from P to D of a segment whose data ends at dataEnd, headers
// (null in an "AVIX" segment) with the given lengths: RIFF header, header
// list, "JUNK" filler (its body zeros, as it lies on disk) and "movi" list
// header.
bool WriteSegmentProgress(FileWriter& file, uint64_t start, uint64_t dataOffset,
                          uint64_t dataEnd, const char* form, const HeaderList* headers,
                          const uint64_t* lengths);

// "RIFF" size form at P.
bool WriteRiffHeader(FileWriter& file, uint64_t start, uint32_t size,
                     const char* form);

}  // namespace orvella

#endif
