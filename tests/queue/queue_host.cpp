/*
 * Plays a list of chunks through one writer, queued or not, and gathers each call's outcome and
 * the file's bytes, so that two runs can be compared. The release count is shared and starts again
 * at zero with each run, so runs must not overlap.
 */
#include "queue_host.h"

#include <gtest/gtest.h>

#include <atomic>

#include "support/test_support.h"

namespace queue_test {

namespace {

std::atomic<uint64_t> g_released{0};

void ORVELLA_CALL Release(void* user, const void* data) {
  std::vector<uint8_t>* buffer = static_cast<std::vector<uint8_t>*>(user);
  EXPECT_EQ(buffer->data(), data);
  delete buffer;
  g_released.fetch_add(1);
}

// A warning counts as taken: after ORVELLA_WARN_QUEUE_FULL the frame already stands as dropped,
// and a retry would add it twice.
bool Failed(int status) { return status != ORVELLA_OK && !ORVELLA_IS_WARNING(status); }

}  // namespace

HostRun RunPlan(const fs::path& file, const orvella_desc* desc,
                const std::vector<capi_test::Chunk>& plan, const Queue& queue) {
  HostRun run;
  g_released = 0;
  orvella_writer* w = nullptr;
  EXPECT_EQ(ORVELLA_OK, orvella_writer_create(&w));
  if (queue.bytes) {
    EXPECT_EQ(ORVELLA_OK, orvella_set_queue(w, queue.bytes, queue.policy));
  }
  run.openStatus = orvella_open(w, file.u8string().c_str(), desc);
  if (run.openStatus == ORVELLA_OK) {
    for (size_t i = 0; i < plan.size(); ++i) {
      const capi_test::Chunk& c = plan[i];
      int status = ORVELLA_OK;
      // An error may be returned by each try for a different earlier chunk;
      // four in a row would be a fault of the writer.
      for (int attempt = 0; attempt < 4; ++attempt) {
        if (c.dropped) {
          status = orvella_write_dropped(w, c.stream, c.dropped);
        } else if (queue.nocopy) {
          std::vector<uint8_t>* b = new std::vector<uint8_t>(capi_test::ChunkBytes(i, c.size));
          status = orvella_write_nocopy(w, c.stream, b->data(), c.size, c.flags, Release, b);
          // A refused buffer is never released by the writer, so it is freed here; otherwise
          // Release owns it.
          if (Failed(status)) {
            delete b;
          } else {
            ++run.accepted;
          }
        } else {
          std::vector<uint8_t> data = capi_test::ChunkBytes(i, c.size);
          status = orvella_write(w, c.stream, data.data(), c.size, c.flags);
        }
        if (!Failed(status)) break;
        run.errors.push_back("call " + std::to_string(i) + ": " + orvella_errstr(status) + ": " +
                             orvella_writer_message(w));
        if (!queue.bytes) break;
      }
      // Only the last try's status: two errors, then success, leave ORVELLA_OK here and two
      // entries in errors.
      run.statuses.push_back(status);
    }
    run.closeStatus = orvella_close(w);
    run.message = orvella_writer_message(w);
    EXPECT_EQ(ORVELLA_OK, orvella_get_progress(w, &run.progress));
  }
  orvella_writer_release(w);
  // Read after the writer is gone, to count buffers released that late.
  run.released = g_released.load();
  run.bytes = orvella_test::ReadAll(file);
  return run;
}

// Equal vectors give their size, and a prefix its own length: {1, 2} against {1, 2, 3} gives 2.
size_t FirstDifference(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b) {
  size_t i = 0;
  while (i < a.size() && i < b.size() && a[i] == b[i]) ++i;
  return i;
}

}  // namespace queue_test
