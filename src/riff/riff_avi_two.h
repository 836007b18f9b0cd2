// The first segment of an OpenDML file: header list with "indx" areas and
// "odml", "movi" with the standard index chunks, then "idx1".
#ifndef ORVELLA_RIFF_RIFF_AVI_TWO_H
#define ORVELLA_RIFF_RIFF_AVI_TWO_H

#include <memory>

#include "../index/legacy_index.h"
#include "../index/standard_index_set.h"
#include "header_list.h"
#include "riff_avi.h"

namespace orvella {

class RiffAviTwo : public RiffAvi {
 public:
  explicit RiffAviTwo(const StreamDescription& d);

  uint64_t GetDataOffset() const override { return dataOffset_; }
  uint32_t GetLegacyIndexSize(uint32_t count) const override;
  uint32_t GetStandardIndexSize(uint32_t count) const override;
  bool BuildIndex(const IndexEntryList& entries) override;
  void GetSuperIndexEntry(uint8_t stream, SuperIndexEntry* record) const override;
  bool SetSuperIndexEntries(uint8_t stream, const SuperIndexEntry* records,
                            uint32_t count) override;
  bool WriteTo(FileWriter& file) const override;
  bool WriteProgressTo(FileWriter& file, uint64_t dataEnd,
                       const uint64_t* lengths) const override;
  bool WriteStartTo(FileWriter& file) const override;
  bool WriteIndexTo(FileWriter& file) const override;
  bool WriteSizesTo(FileWriter& file) const override;
  void ReleaseIndex() override;
  HeaderList* headers() override { return &headerList_; }

  bool valid() const { return headerList_.valid(); }
  const HeaderList& headerList() const { return headerList_; }

 private:
  HeaderList headerList_;
  std::unique_ptr<LegacyIndex> legacyIndex_;
  uint32_t moviEnd_;  // M, where "idx1" starts; 0 until indexed
  uint32_t dataOffset_;
  uint32_t firstStandardIndexOffset_;  // E
  bool moviRelative_;  // "idx1" offsets from the "movi" code
  StandardIndexSet standardIndexes_;
};

}  // namespace orvella

#endif
