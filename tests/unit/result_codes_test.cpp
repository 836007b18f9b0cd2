// The core's write and recovery results as each interface numbers them: one
// row per result, both interfaces' codes and the C interface's reason side
// by side, and every field of a recovery report carried into both reports.
// A result added to the core without a case in both mappings does not
// compile (their switches have no default and -Wswitch is an error there).
#include <gtest/gtest.h>
#include <string.h>

#include <set>
#include <string>

#include "api/result_codes.h"
#include "orvella.h"
#include "orvella_c.h"
#include "writer/result_status.h"

namespace {

using orvella::RecoveryResult;
using orvella::WriteResult;

struct WriteRow {
  WriteResult core;
  unsigned int cpp;     // IOrvella::Write
  int c;                // orvella_write
  const char* message;  // the C reason; null: the message stays as it was
};

const WriteRow kWriteRows[] = {
    {WriteResult::kWritten, ORVELLA_WRITTEN, ORVELLA_OK, nullptr},
    {WriteResult::kDiskFull, ORVELLA_DISK_FULL, ORVELLA_WARN_DISK_FULL, nullptr},
    {WriteResult::kFileSystemLimit, ORVELLA_FS_LIMIT, ORVELLA_WARN_FS_LIMIT, nullptr},
    {WriteResult::kAvi1Limit, ORVELLA_AVI1_LIMIT, ORVELLA_WARN_AVI1_LIMIT, nullptr},
    {WriteResult::kFailed, ORVELLA_WRITE_FAILED, ORVELLA_ERR_IO,
     "the chunk could not be written (an I/O error, memory, or a size the file's 32-bit "
     "fields cannot hold)"},
    {WriteResult::kNoSegment, ORVELLA_NO_SEGMENT, ORVELLA_ERR_NO_SEGMENT,
     "no new OpenDML segment can start (1022 segments, or its index failed)"},
    {WriteResult::kInvalidArgument, ORVELLA_INVALID_ARG, ORVELLA_ERR_INVALID_ARG,
     "no such stream, no data, or an empty chunk"},
    {WriteResult::kNotOpen, ORVELLA_NOT_OPEN, ORVELLA_ERR_NOT_OPEN, "no file is open"},
};

TEST(WriteResultCodes, EachInterfaceNumbersEveryResultAsItAlwaysHas) {
  std::set<unsigned int> cppSeen;
  std::set<int> cSeen;
  for (const WriteRow& row : kWriteRows) {
    SCOPED_TRACE(testing::Message() << "core result " << int(row.core));
    EXPECT_EQ(row.cpp, orvella::WriteCode(row.core));
    char message[256] = "before";
    EXPECT_EQ(row.c, orvella::WriteStatus(message, row.core));
    EXPECT_STREQ(row.message ? row.message : "before", message);
    // Written or not, warned or not, alike in the core and in C.
    EXPECT_EQ(orvella::IsWritten(row.core), row.c == ORVELLA_OK || ORVELLA_IS_WARNING(row.c));
    EXPECT_EQ(orvella::IsWarning(row.core), ORVELLA_IS_WARNING(row.c));
    cppSeen.insert(row.cpp);
    cSeen.insert(row.c);
  }
  // No two results share a code in either interface.
  const size_t rows = sizeof kWriteRows / sizeof kWriteRows[0];
  EXPECT_EQ(rows, cppSeen.size());
  EXPECT_EQ(rows, cSeen.size());
  // The C++ codes are 0 to 7, every one a result.
  EXPECT_EQ(0u, *cppSeen.begin());
  EXPECT_EQ(unsigned(ORVELLA_NOT_OPEN), *cppSeen.rbegin());
}

struct RecoveryRow {
  RecoveryResult core;
  int cpp;  // OrvellaRecoverFile
  int c;    // orvella_recover
};

const RecoveryRow kRecoveryRows[] = {
    {RecoveryResult::kRecovered, ORVELLA_RECOVERED, ORVELLA_OK},
    {RecoveryResult::kFailed, ORVELLA_RECOVERY_FAILED, ORVELLA_ERR_IO},
    {RecoveryResult::kNotOurs, ORVELLA_RECOVERY_NOT_OURS, ORVELLA_ERR_NOT_OURS},
    {RecoveryResult::kComplete, ORVELLA_RECOVERY_COMPLETE, ORVELLA_ERR_COMPLETE},
    {RecoveryResult::kDamaged, ORVELLA_RECOVERY_DAMAGED, ORVELLA_ERR_DAMAGED},
    {RecoveryResult::kBadArgument, ORVELLA_RECOVERY_BAD_ARG, ORVELLA_ERR_INVALID_ARG},
};

TEST(RecoveryResultCodes, EachInterfaceNumbersEveryResultAsItAlwaysHas) {
  std::set<int> cppSeen, cSeen;
  for (const RecoveryRow& row : kRecoveryRows) {
    SCOPED_TRACE(testing::Message() << "core result " << int(row.core));
    EXPECT_EQ(row.cpp, orvella::RecoveryCode(row.core));
    EXPECT_EQ(row.c, orvella::RecoveryStatus(row.core));
    cppSeen.insert(row.cpp);
    cSeen.insert(row.c);
  }
  const size_t rows = sizeof kRecoveryRows / sizeof kRecoveryRows[0];
  EXPECT_EQ(rows, cppSeen.size());
  EXPECT_EQ(rows, cSeen.size());
  EXPECT_EQ(0, *cppSeen.begin());
  EXPECT_EQ(int(ORVELLA_RECOVERY_BAD_ARG), *cppSeen.rbegin());
}

TEST(RecoveryResultCodes, FlagsOfEitherInterfaceAskForTheSameOptions) {
  for (unsigned int flags = 0; flags < 8; ++flags) {
    orvella::RecoveryOptions o = orvella::RecoveryOptionsOf(flags);
    EXPECT_EQ((flags & ORVELLA_RECOVER_CHECK_ONLY) != 0, o.check) << flags;
    EXPECT_EQ((flags & ORVELLA_RECOVER_FLUSH) != 0, o.sync) << flags;
    EXPECT_EQ((flags & ORVELLA_RECOVER_FORCE_CUT) != 0, o.force) << flags;
  }
  // The C++ interface ignores bits it does not know, as it always did.
  orvella::RecoveryOptions o = orvella::RecoveryOptionsOf(0x80u | ORVELLA_RECOVER_CHECK);
  EXPECT_TRUE(o.check);
  EXPECT_FALSE(o.sync || o.force);
}

// A core report whose every field holds a value of its own.
orvella::RecoveryReport Distinct() {
  orvella::RecoveryReport r;
  r.result = RecoveryResult::kDamaged;
  r.openDml = true;
  r.streamCount = 77;
  r.segments = 1021;
  for (unsigned s = 0; s < orvella::kMaxStreams; ++s) {
    r.chunks[s] = 1000 + s;
    r.bytes[s] = (uint64_t(s + 1) << 33) + s;
  }
  r.sizeBefore = 0x123456789ull;
  r.sizeAfter = 0x23456789Aull;
  r.partialChunkBytes = 0x3456789ABull;
  r.droppedBytes = 0x456789ABCull;
  memset(r.message, 'x', sizeof r.message);  // unterminated: the copy ends it
  memcpy(r.message, "damaged", 7);
  return r;
}

TEST(RecoveryReportCopy, EveryFieldReachesBothInterfaces) {
  const orvella::RecoveryReport found = Distinct();
  const std::string message = std::string(found.message, sizeof found.message - 1);

  OrvellaRecoveryReport cpp;
  memset(&cpp, 0xAB, sizeof cpp);
  orvella::CopyReport(found, &cpp);
  EXPECT_EQ(ORVELLA_RECOVERY_DAMAGED, cpp.result);
  EXPECT_EQ(1, cpp.openDml);
  EXPECT_EQ(77u, cpp.streamCount);
  EXPECT_EQ(1021u, cpp.segments);
  for (unsigned s = 0; s < ORVELLA_RECOVERY_MAX_STREAMS; ++s) {
    EXPECT_EQ(found.chunks[s], cpp.chunks[s]) << s;
    EXPECT_EQ(found.bytes[s], cpp.bytes[s]) << s;
  }
  EXPECT_EQ(found.sizeBefore, cpp.sizeBefore);
  EXPECT_EQ(found.sizeAfter, cpp.sizeAfter);
  EXPECT_EQ(found.partialChunkBytes, cpp.partialChunkBytes);
  EXPECT_EQ(found.droppedBytes, cpp.droppedBytes);
  EXPECT_EQ(message, cpp.message);

  orvella_recovery_report c;
  memset(&c, 0xAB, sizeof c);
  orvella::CopyReport(found, &c);
  EXPECT_EQ(ORVELLA_ERR_DAMAGED, c.status);
  EXPECT_EQ(1, c.opendml);
  EXPECT_EQ(77u, c.stream_count);
  EXPECT_EQ(1021u, c.segments);
  for (unsigned s = 0; s < ORVELLA_MAX_STREAMS; ++s) {
    EXPECT_EQ(found.chunks[s], c.chunks[s]) << s;
    EXPECT_EQ(found.bytes[s], c.bytes[s]) << s;
  }
  EXPECT_EQ(found.sizeBefore, c.size_before);
  EXPECT_EQ(found.sizeAfter, c.size_after);
  EXPECT_EQ(found.partialChunkBytes, c.partial_chunk_bytes);
  EXPECT_EQ(found.droppedBytes, c.dropped_bytes);
  EXPECT_EQ(message, c.message);
}

}  // namespace
