/*
 * Queues finished writers for one background thread, which closes and releases them with the lock
 * free. lock_ guards the queue, the flags and the counts; work_ wakes the thread, idle_ wakes
 * Drain.
 */
#include "part_closer.h"

#include <system_error>

namespace orvella {

PartCloser::~PartCloser() {
  {
    // Without the lock, the thread could miss both the flag and the wake-up and wait for good. Run
    // returns only on an empty queue, so the join waits for queued parts too.
    std::unique_lock<std::mutex> hold(lock_);
    stopping_ = true;
  }
  work_.notify_all();
  if (thread_.joinable()) thread_.join();
  // A thread that never started leaves nothing queued; this is for safety.
  for (orvella_writer* w : queue_) CloseOne(w);
}

void PartCloser::CloseOne(orvella_writer* w) {
  int status = orvella_close(w);
  orvella_writer_release(w);
  std::unique_lock<std::mutex> hold(lock_);
  ++closed_;
  if (status != ORVELLA_OK && failure_ == ORVELLA_OK) failure_ = status;
}

void PartCloser::Hand(orvella_writer* finished) {
  bool inline_close = false;
  try {
    std::unique_lock<std::mutex> hold(lock_);
    if (!started_) {
      thread_ = std::thread(&PartCloser::Run, this);
      started_ = true;
    }
    queue_.push_back(finished);
  } catch (...) {  // no thread or no memory for the queue
    inline_close = true;
  }
  if (inline_close) {
    // The lock is free again here, as it must be: CloseOne takes it itself.
    CloseOne(finished);
    return;
  }
  work_.notify_one();
}

void PartCloser::Run() {
  std::unique_lock<std::mutex> hold(lock_);
  for (;;) {
    while (queue_.empty() && !stopping_) work_.wait(hold);
    if (queue_.empty()) return;
    orvella_writer* w = queue_.front();
    queue_.pop_front();
    busy_ = true;
    hold.unlock();
    CloseOne(w);
    hold.lock();
    busy_ = false;
    if (queue_.empty()) idle_.notify_all();
  }
}

void PartCloser::Drain() {
  // busy_ covers the part already off the queue but still closing.
  std::unique_lock<std::mutex> hold(lock_);
  while (started_ && (busy_ || !queue_.empty())) idle_.wait(hold);
}

unsigned PartCloser::closed() {
  std::unique_lock<std::mutex> hold(lock_);
  return closed_;
}

int PartCloser::firstFailure() {
  std::unique_lock<std::mutex> hold(lock_);
  return failure_;
}

}  // namespace orvella
