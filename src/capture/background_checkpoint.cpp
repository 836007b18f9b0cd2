/*
 * Runs checkpoint writes and block reservations on a second thread while the caller writes on.
 * Hand queues a task, Loop runs it with the lock released and posts its result, and Take gives
 * that result back once. pending_ and handed_ belong to the caller's thread, queue_ and result_
 * are shared under lock_, and Done compares the atomic finished_ with handed_.
 */
#include "background_checkpoint.h"

#include <new>
#include <system_error>

namespace orvella {

namespace {
const uint64_t kReservationPiece = 4u << 20;
}

BackgroundCheckpoint::BackgroundCheckpoint(const FileWriter& file)
    : output_(file, FileWriter::AtOffsets()) {}

BackgroundCheckpoint::~BackgroundCheckpoint() {
  {
    std::unique_lock<std::mutex> hold(lock_);
    // Set under the lock so that Loop cannot test it, miss the change and then sleep through the
    // notify.
    stopping_ = true;
  }
  work_.notify_all();
  // The thread finishes what is queued before it ends.
  if (thread_.joinable()) thread_.join();
}

bool BackgroundCheckpoint::Start() {
  try {
    thread_ = std::thread(&BackgroundCheckpoint::Loop, this);
    started_ = true;
  } catch (const std::bad_alloc&) {
    return false;
  } catch (...) {  // no thread: Hand runs each task itself
  }
  return true;
}

// The buffer only grows, and its old bytes are not carried over. A failed allocation leaves the
// former buffer and capacity in place.
uint8_t* BackgroundCheckpoint::headerBytes(uint32_t size) {
  if (size > headerCapacity_) {
    uint8_t* grown = new (std::nothrow) uint8_t[size];
    if (!grown) return 0;
    headerBytes_.reset(grown);
    headerCapacity_ = size;
  }
  return headerBytes_.get();
}

void BackgroundCheckpoint::HandCheckpoint(const RiffAvi* body, uint64_t headerOffset,
                                          uint32_t headerSize, bool sync) {
  Task task = {kCheckpoint, body, headerOffset, headerSize, sync};
  Hand(task);
}

void BackgroundCheckpoint::HandReservation(uint64_t offset, uint64_t length) {
  Task task = {kReservation, 0, offset, length, false};
  Hand(task);
}

void BackgroundCheckpoint::Hand(const Task& task) {
  pending_[task.kind] = true;
  // Counted before the task is queued, so Done stays false until this task has finished.
  ++handed_;
  bool inline_run = false;
  {
    std::unique_lock<std::mutex> hold(lock_);
    result_[task.kind] = kRunning;
    inline_run = !started_;
    // Two slots are enough only while each kind has at most one task pending; a third would land
    // past the array.
    if (!inline_run) queue_[queued_++] = task;
  }
  if (!inline_run) {
    work_.notify_one();
    return;
  }
  bool ok = Run(task);
  std::unique_lock<std::mutex> hold(lock_);
  result_[task.kind] = ok ? kSucceeded : kFailed;
  finished_.fetch_add(1, std::memory_order_release);
}

bool BackgroundCheckpoint::Run(const Task& task) {
  if (task.kind == kReservation) {
    // In pieces: ext4 holds the file's lock for a reservation, which the
    // caller's next write then waits for.
    for (uint64_t done = 0; done < task.length; done += kReservationPiece) {
      // A 10 MiB request is reserved as 4, 4 and 2 MiB.
      uint64_t piece = task.length - done < kReservationPiece ? task.length - done : kReservationPiece;
      if (!output_.Reserve(task.offset + done, piece)) return false;
    }
    return true;
  }
  // The records and sizes that point at the index chunks already written:
  // whatever moment a kill strikes, what is on disk stays readable.
  bool ok = output_.WriteAt(task.offset, headerBytes_.get(), static_cast<uint32_t>(task.length), 0) &&
            task.body->WriteSizesTo(output_);
  if (ok && task.sync) ok = output_.Sync();
  return ok;
}

void BackgroundCheckpoint::Loop() {
  std::unique_lock<std::mutex> hold(lock_);
  for (;;) {
    while (queued_ == 0 && !stopping_) work_.wait(hold);
    if (queued_ == 0) return;
    Task task = queue_[0];
    hold.unlock();
    bool ok = Run(task);
    hold.lock();
    // The running task kept slot 0, so one handed meanwhile went to slot 1 and moves down now.
    queue_[0] = queue_[1];
    --queued_;
    result_[task.kind] = ok ? kSucceeded : kFailed;
    finished_.fetch_add(1, std::memory_order_release);
    done_.notify_all();
  }
}

BackgroundCheckpoint::Result BackgroundCheckpoint::Take(Kind kind, bool wait) {
  if (!pending_[kind]) return kNothing;
  std::unique_lock<std::mutex> hold(lock_);
  while (wait && result_[kind] == kRunning) done_.wait(hold);
  Result result = result_[kind];
  // pending_ stays set, so the caller can ask again.
  if (result == kRunning) return kRunning;
  result_[kind] = kNothing;
  pending_[kind] = false;
  return result;
}

void BackgroundCheckpoint::Wait() {
  if (Done()) return;
  // A relaxed read is enough, since finished_ is raised under the lock held here. The results stay
  // for Take.
  std::unique_lock<std::mutex> hold(lock_);
  while (finished_.load(std::memory_order_relaxed) != handed_) done_.wait(hold);
}

}  // namespace orvella
