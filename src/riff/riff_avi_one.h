// The single segment of an AVI 1.0 file: header list, "movi", "idx1".
#ifndef ORVELLA_RIFF_RIFF_AVI_ONE_H
#define ORVELLA_RIFF_RIFF_AVI_ONE_H

#include <memory>

#include "../index/legacy_index.h"
#include "header_list.h"
#include "riff_avi.h"

namespace orvella {

class RiffAviOne : public RiffAvi {
 public:
  explicit RiffAviOne(const StreamDescription& d);

  uint64_t GetDataOffset() const override { return dataOffset_; }
  bool BuildIndex(const IndexEntryList& entries) override;
  bool WriteTo(FileWriter& file) const override;
  bool WriteProgressTo(FileWriter& file, uint64_t dataEnd,
                       const uint64_t* lengths) const override;
  bool WriteStartTo(FileWriter& file) const override;
  HeaderList* headers() override { return &headerList_; }

  bool valid() const { return headerList_.valid(); }
  const HeaderList& headerList() const { return headerList_; }

 private:
  // Declared before dataOffset_, whose initial value is computed from this list's size.
  HeaderList headerList_;
  std::unique_ptr<LegacyIndex> legacyIndex_;
  uint32_t dataEnd_;  // E; 0 until indexed
  uint32_t dataOffset_;
};

}  // namespace orvella

#endif
