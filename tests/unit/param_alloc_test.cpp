// Param when memory runs out. The library allocates only with the
// non-throwing operator new; this binary replaces it so that one chosen
// allocation fails, and passes every other one through.
#include <gtest/gtest.h>
#include <string.h>

#include <new>
#include <vector>

#include "orvella.h"
#include "support/wave_format.h"

namespace {

// Nothrow allocations still allowed before the failing one; -1: none fails.
long g_allowed = -1;
bool g_failed = false;

void* Allocate(std::size_t size, bool array) {
  if (g_allowed == 0) {
    g_allowed = -1;
    g_failed = true;
    return nullptr;
  }
  if (g_allowed > 0) --g_allowed;
  try {
    return array ? ::operator new[](size) : ::operator new(size);
  } catch (...) {
    return nullptr;
  }
}

// Allocation number `allowed` (counted from 0) made while this lives fails.
class FailingAllocation {
 public:
  explicit FailingAllocation(long allowed) {
    g_allowed = allowed;
    g_failed = false;
  }
  ~FailingAllocation() { g_allowed = -1; }
  bool fired() const { return g_failed; }
};

char* volatile g_probe;

// False when a memory checker (valgrind) has put its own allocator in
// place of the one below; the tests then have nothing to drive.
bool AllocationFailsOnRequest() {
  FailingAllocation failing(0);
  g_probe = new (std::nothrow) char;
  bool fired = failing.fired();
  delete g_probe;
  return fired;
}

}  // namespace

void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
  return Allocate(size, false);
}
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept {
  return Allocate(size, true);
}

namespace {

class ParamAllocation : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!AllocationFailsOnRequest()) GTEST_SKIP() << "allocator replaced by a memory checker";
  }
};

TEST_F(ParamAllocation, CreateParamReturnsNullWhenAnyAllocationFails) {
  struct Case {
    Orvella::MediaType type;
    long allocations;  // the Param, its record, and the video header copy
  } cases[] = {{Orvella::NoVideo, 2}, {Orvella::YUY2, 3}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.type);
    long k = 0;
    for (;; ++k) {
      Orvella::Param* p;
      bool fired;
      {
        FailingAllocation failing(k);
        p = CreateParam(c.type, true, 32, 32, false);
        fired = failing.fired();
      }
      if (!fired) {
        ASSERT_NE(nullptr, p);
        p->Release();
        break;
      }
      EXPECT_EQ(nullptr, p) << "allocation " << k;
      if (p) p->Release();
    }
    EXPECT_EQ(c.allocations, k);
  }
}

TEST_F(ParamAllocation, ParamWithoutARecordDescribesNothingAndAddsNothing) {
  FailingAllocation failing(0);
  Orvella::Param p(Orvella::YUY2, true, 32, 32, true);
  ASSERT_TRUE(failing.fired());
  const Orvella::StreamInfo& info = p.GetStreamInfo();
  EXPECT_EQ(nullptr, info.videoFormat);
  EXPECT_EQ(0u, info.audioCount);
  EXPECT_FALSE(p.SetAudioParam(2, 48000, 16, 0));
  WAVEFORMATEXTENSIBLE six = orvella_test::PcmExtensible(6, 48000, 16, 0x3F);
  EXPECT_FALSE(p.SetMultiChannelAudioParam(&six, 0));
  Orvella::Param copy(p);
  Orvella::Param other(Orvella::NoVideo, false, 0, 0, false);
  other = p;
  EXPECT_EQ(0u, other.GetStreamInfo().audioCount);
}

// A failed setter leaves both arrays as they were: same length, same
// entries, no null entry; the next call succeeds.
TEST_F(ParamAllocation, FailedSetterLeavesTheArraysAsTheyWere) {
  WAVEFORMATEXTENSIBLE six = orvella_test::PcmExtensible(6, 48000, 16, 0x3F);

  struct Case {
    unsigned before;    // streams already added
    long allocations;   // the format copy, and both arrays when they grow
  } cases[] = {{0, 3}, {1, 1}, {4, 3}};
  for (bool extensible : {false, true}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(testing::Message() << "extensible " << extensible << ", before " << c.before);
      long k = 0;
      for (;; ++k) {
        Orvella::Param p(Orvella::NoVideo, false, 0, 0, false);
        for (unsigned i = 0; i < c.before; ++i) ASSERT_TRUE(p.SetAudioParam(1, 8000 + i, 8, i));
        const Orvella::StreamInfo& info = p.GetStreamInfo();
        const unsigned capacity = info.audioCapacity;
        std::vector<WAVEFORMATEX*> formats(info.audioFormats, info.audioFormats + c.before);
        bool added, fired;
        {
          FailingAllocation failing(k);
          added = extensible ? p.SetMultiChannelAudioParam(&six, 7) : p.SetAudioParam(2, 48000, 16, 7);
          fired = failing.fired();
        }
        if (!fired) {
          EXPECT_TRUE(added);
          EXPECT_EQ(c.before + 1, info.audioCount);
          break;
        }
        EXPECT_FALSE(added) << "allocation " << k;
        ASSERT_EQ(c.before, info.audioCount);
        EXPECT_EQ(capacity, info.audioCapacity);
        for (unsigned i = 0; i < c.before; ++i) {
          EXPECT_EQ(formats[i], info.audioFormats[i]);
          EXPECT_EQ(i, info.audioChunkRates[i]);
        }
        ASSERT_TRUE(p.SetAudioParam(2, 48000, 16, 7));
        EXPECT_EQ(c.before + 1, info.audioCount);
        EXPECT_NE(nullptr, info.audioFormats[c.before]);
        EXPECT_EQ(7u, info.audioChunkRates[c.before]);
      }
      EXPECT_EQ(c.allocations, k);
    }
  }
}

}  // namespace
