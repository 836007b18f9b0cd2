// A helper thread of the unqueued writer: the checkpoint a new segment's
// first sample asks for (after its index chunks, which the caller writes
// into fresh space itself: the header list and the sizes, whose pages may
// have left the cache, and the flush), and the blocks reserved ahead of the
// data, done while the caller writes on. Neither touches a byte the next
// samples write.
#ifndef ORVELLA_CAPTURE_BACKGROUND_CHECKPOINT_H
#define ORVELLA_CAPTURE_BACKGROUND_CHECKPOINT_H

#include <stdint.h>

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>

#include "../riff/riff_avi.h"
#include "../platform/file_writer.h"

namespace orvella {

// Contract.
// - One owner, the AviFile, whose thread (the one that calls the writer,
//   one call at a time) alone calls these methods. The helper's thread,
//   started at open (Start), runs the tasks handed, one at a time, in the
//   order handed, and sleeps in between.
// - What a task names belongs to the helper from Hand until its result is
//   taken (Take): a checkpoint's segment body (its sizes, which the caller
//   no longer changes once the segment is finished) and
//   the header list's bytes, which the caller formed into headerBytes()
//   before handing. The helper writes through a writer of its own that
//   writes only at offsets (FileWriter::AtOffsets), so the file position the
//   caller writes its samples at never moves. Everything else is the
//   caller's.
// - At most one task of each kind is pending: the caller takes the last
//   result of a kind before handing the next. The next checkpoint waits for
//   the one before; a reservation due while the one before runs is asked
//   again at the next sample, never waited for. Close (the owner's
//   Finalize) and the destructor wait for every task.
// - Hand never waits for the disk: it takes the lock only to queue. Should
//   the system give no thread, the tasks run on the caller's thread instead
//   (the cost the caller paid before there was a helper), with the same
//   results.
// - Done() reads one atomic counter, so the caller may ask it as often as it
//   likes; Take(kind, false) takes a finished result without waiting.
class BackgroundCheckpoint {
 public:
  enum Kind { kCheckpoint = 0, kReservation = 1 };
  enum Result { kNothing, kRunning, kSucceeded, kFailed };

  explicit BackgroundCheckpoint(const FileWriter& file);
  ~BackgroundCheckpoint();
  // The thread. False only when memory ran out (the writer then fails to
  // open, as for any allocation of its own); without a thread it is true.
  bool Start();

  // The helper's writer.
  FileWriter& output() { return output_; }
  // The header list's bytes for the next checkpoint: size bytes, null when
  // memory runs out. Only while no checkpoint is pending.
  uint8_t* headerBytes(uint32_t size);

  // Once the caller has written body's index chunks: headerSize bytes of
  // headerBytes() at headerOffset, then body's sizes; then, with sync, the
  // flush. The writes and order of the rest of a checkpoint on the
  // caller's thread.
  void HandCheckpoint(const RiffAvi* body, uint64_t headerOffset, uint32_t headerSize, bool sync);
  // Blocks for [offset, offset + length) (os::Reserve), in pieces of 4 MiB.
  void HandReservation(uint64_t offset, uint64_t length);

  // Whether a task of that kind was handed and its result not yet taken.
  bool pending(Kind kind) const { return pending_[kind]; }
  bool anyPending() const { return pending_[0] || pending_[1]; }
  // Whether every task handed has finished (one atomic read).
  bool Done() const { return finished_.load(std::memory_order_acquire) == handed_; }
  // The result of the kind's last task, which is then no longer pending:
  // kNothing when none is pending, kRunning when it has not finished and
  // wait is false.
  Result Take(Kind kind, bool wait);
  // Until every task handed has finished.
  void Wait();

 private:
  BackgroundCheckpoint(const BackgroundCheckpoint&);
  BackgroundCheckpoint& operator=(const BackgroundCheckpoint&);

  struct Task {
    Kind kind;
    const RiffAvi* body;
    uint64_t offset;  // the header list's, or the reservation's
    uint64_t length;  // the header list's size, or the reservation's
    bool sync;
  };
  void Hand(const Task& task);
  bool Run(const Task& task);  // the helper's side, without the lock
  void Loop();

  FileWriter output_;  // the helper's while a checkpoint is pending
  std::unique_ptr<uint8_t[]> headerBytes_;
  uint32_t headerCapacity_ = 0;

  std::mutex lock_;
  std::condition_variable work_;  // a task queued, or stopping
  std::condition_variable done_;  // a task finished
  Task queue_[2];                 // at most one of each kind
  uint32_t queued_ = 0;           // tasks in queue_, from queue_[0]
  Result result_[2] = {kNothing, kNothing};  // under lock_
  bool stopping_ = false;
  std::thread thread_;
  bool started_ = false;

  // The caller's alone.
  bool pending_[2] = {false, false};
  uint32_t handed_ = 0;
  std::atomic<uint32_t> finished_{0};
};

}  // namespace orvella

#endif
