// An "AVIX" segment of an OpenDML file: "movi" with the sample chunks and
// the standard index chunks, offsets relative to the segment start.
#ifndef ORVELLA_RIFF_RIFF_AVI_X_H
#define ORVELLA_RIFF_RIFF_AVI_X_H

#include "../index/standard_index_set.h"
#include "riff_avi.h"

namespace orvella {

class RiffAviX : public RiffAvi {
 public:
  // headers, when given, is the file's header list (which outlives every
  // segment): it tells the streams whose durations count chunks. Without
  // it only the video stream's do.
  RiffAviX(uint64_t start, uint8_t streamCount, uint8_t videoStream,
           const HeaderList* headers = 0);

  uint64_t GetDataOffset() const override { return dataOffset_; }
  uint32_t GetStandardIndexSize(uint32_t count) const override;
  bool BuildIndex(const IndexEntryList& entries) override;
  void GetSuperIndexEntry(uint8_t stream, SuperIndexEntry* record) const override;
  bool WriteTo(FileWriter& file) const override;
  bool WriteProgressTo(FileWriter& file, uint64_t dataEnd,
                       const uint64_t* lengths) const override;
  bool WriteStartTo(FileWriter& file) const override;
  bool WriteIndexTo(FileWriter& file) const override;
  bool WriteSizesTo(FileWriter& file) const override;
  void ReleaseIndex() override;

 private:
  uint64_t start_;  // P
  uint8_t streamCount_;
  uint64_t dataOffset_;
  uint64_t firstStandardIndexOffset_;  // E
  uint32_t length_;                    // L, the RIFF size plus 8; 0 until indexed
  uint8_t videoStream_;
  const HeaderList* headers_;
  StandardIndexSet standardIndexes_;
};

}  // namespace orvella

#endif
