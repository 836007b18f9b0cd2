// Lists and index chunks that would not render to the size computed for
// them: the write fails and nothing of them reaches the file (a debug build
// stops at the assertion instead). Each case breaks the agreement the way
// a real fault would: entries changed after an index was sized, an "idx1"
// given the wrong record count, an "indx" rendered into a list that left
// no room for it.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "index/legacy_index.h"
#include "index/standard_index.h"
#include "index/super_index.h"
#include "layout_fixtures.h"
#include "riff/stream_list.h"

namespace {

using namespace layout_test;
using orvella::IndexEntryList;

const std::vector<Chunk> kChunks = {{2048, 100, 0}, {2156, 7, 1}, {2171, 100, 0}};

// The write, once the fault is in place, on the file it writes to.
using Write = std::function<bool(orvella::FileWriter&)>;

struct MismatchCase {
  const char* name;
  std::function<Write(IndexEntryList& entries)> make;
};

// clang-format off
const MismatchCase kMismatchCases[] = {
    {"Idx1SizedForMoreRecords", [](IndexEntryList& entries) -> Write {
       auto index = std::make_shared<orvella::LegacyIndex>(entries, 100, 0, 16 * 4, 0);
       return [index](orvella::FileWriter& f) { return index->WriteTo(f); };
     }},
    {"Idx1SizedForFewerRecords", [](IndexEntryList& entries) -> Write {
       auto index = std::make_shared<orvella::LegacyIndex>(entries, 100, 0, 16 * 2, 0);
       return [index](orvella::FileWriter& f) { return index->WriteTo(f); };
     }},
    {"IxEntryAddedAfterSizing", [](IndexEntryList& entries) -> Write {
       auto index = std::make_shared<orvella::StandardIndex>(100, entries, 0, 0, true);
       orvella::IndexEntry late = {2279, 100, 0, 0};
       EXPECT_TRUE(entries.push_back(late));
       return [index](orvella::FileWriter& f) { return index->WriteTo(f); };
     }},
    {"IxEntryDroppedAfterSizing", [](IndexEntryList& entries) -> Write {
       auto index = std::make_shared<orvella::StandardIndex>(100, entries, 0, 0, true);
       entries.pop_back();
       return [index](orvella::FileWriter& f) { return index->WriteTo(f); };
     }},
    {"IndxInAListWithoutItsArea", [](IndexEntryList&) -> Write {
       ParamPtr param = MakeParam(Orvella::YUY2, false, true, 320, 240);
       auto list = std::make_shared<orvella::StreamList>(
           88, orvella::DescribeStreamInfo(param->GetStreamInfo(), false), false);
       const orvella::SuperIndexEntry record = {40000, 48, 2};
       list->superIndex = orvella::SuperIndex::Create(list->IndxOffset(), 0, true, &record, 1);
       return [list](orvella::FileWriter& f) {
         // Room for the chunk that runs past the list, so the fault shows
         // in the file's sizes rather than in memory.
         f.Buffer(list->TotalSize() + orvella::kIndxAreaSize);
         return list->WriteTo(f);
       };
     }},
};
// clang-format on

class RenderedSizeMismatch : public ::testing::TestWithParam<MismatchCase> {};

TEST_P(RenderedSizeMismatch, FailsTheWriteAndWritesNothing) {
  OutputFile out;
  IndexEntryList entries;
  Fill(entries, kChunks);
  Write write = GetParam().make(entries);
#ifdef NDEBUG
  EXPECT_FALSE(write(out.writer()));
  EXPECT_EQ(0u, out.size());
#else
  EXPECT_DEATH(write(out.writer()), "disagree");
#endif
}

INSTANTIATE_TEST_SUITE_P(Faults, RenderedSizeMismatch, ::testing::ValuesIn(kMismatchCases),
                         CaseName<MismatchCase>);

}  // namespace
