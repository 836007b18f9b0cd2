// A careless host's run of dropped frames (a clock jump, a count gone
// negative) on a real small volume, shared by the native and the Windows
// suites: the run stops at the disk-full warning, says how many frames it
// wrote (its count and its message), and leaves room for the indexes, so
// Close succeeds and the file holds exactly the frames reported.
#ifndef ORVELLA_TESTS_RELIABILITY_DROPPED_RUN_H
#define ORVELLA_TESTS_RELIABILITY_DROPPED_RUN_H

#include <stdint.h>

#include <filesystem>

namespace reliability {

// file lies on a small volume with freeBytes free now: a ballast file
// beside it leaves 2 MiB above the floor, so that the run stays short under
// Wine too. Returns the frames the long run wrote (0 after a failure, which
// gtest records).
uint32_t CheckDroppedRunStopsAtTheFloor(const std::filesystem::path& file, bool openDml,
                                        uint64_t freeBytes);

}  // namespace reliability

#endif
