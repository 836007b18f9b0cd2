#include "write_queue.h"

#include <string.h>

#include <chrono>
#include <new>
#include <system_error>

#include "../writer/c_handles.h"

namespace orvella {

std::unique_ptr<WriteQueue> WriteQueue::Make(uint64_t bytes, int policy) {
  uint64_t capacity = bytes & ~uint64_t(7);
  if (capacity < 2 * kExternalSpan || capacity > uint64_t(SIZE_MAX / 2)) return nullptr;
  const size_t size = static_cast<size_t>(capacity);
  uint8_t* ring = static_cast<uint8_t*>(os::TakeRingMemory(size));
  if (!ring) return nullptr;
  WriteQueue* q = new (std::nothrow) WriteQueue(ring, capacity, policy);
  if (!q) {
    os::GiveBackRingMemory(ring, size);
    return nullptr;
  }
  std::unique_ptr<WriteQueue> queue(q);
  q->staging_.reset(new (std::nothrow) uint8_t[kStaging]);
  if (!q->staging_) return nullptr;
  // Every page present now, at open: a write never waits for the system to
  // find a page (under writeback pressure that took milliseconds), and the
  // memory the queue costs is there from the start.
  if (!os::MakeRingPresent(ring, size)) return nullptr;
  return queue;
}

WriteQueue::WriteQueue(uint8_t* ring, uint64_t capacity, int policy)
    : ring_(ring), capacity_(capacity), policy_(policy) {}

WriteQueue::~WriteQueue() {
  if (running_) {
    char ignored[256];
    Finish(ignored);
  }
  os::GiveBackRingMemory(ring_, static_cast<size_t>(capacity_));
}

bool WriteQueue::Start(AviFile* file, ChunkTally* tally, WriterRecords* records) {
  file_ = file;
  tally_ = tally;
  records_ = records;
  videoStream_ = file->videoStream();
  try {
    thread_ = std::thread([this] { Run(); });
  } catch (const std::exception&) {
    return false;
  }
  running_ = true;
  return true;
}

// ---- Producer ------------------------------------------------------------

bool WriteQueue::Room(uint32_t span, uint32_t external, uint64_t* at) {
  const uint64_t tail = tail_.load(std::memory_order_relaxed);
  const uint64_t offset = tailOffset_;
  // A record never wraps: the end of the ring is skipped instead (spans are
  // at most half the ring, so an empty ring always has room).
  const uint64_t skip = capacity_ - offset < span ? capacity_ - offset : 0;
  if (capacity_ - (tail - headSeen_) < skip + span) {
    headSeen_ = head_.load(std::memory_order_seq_cst);
    if (capacity_ - (tail - headSeen_) < skip + span) {
      needHead_ = tail + skip + span - capacity_;
      return false;
    }
  }
  if (external != 0) {
    const uint64_t waiting =
        externalIn_.load(std::memory_order_relaxed) - externalOut_.load(std::memory_order_seq_cst);
    if (waiting != 0 && waiting + external > capacity_) {
      needHead_ = 0;  // any record done may be one of the host's buffers
      return false;
    }
  }
  if (skip >= kHeader) {
    Record wrap = {};
    wrap.kind = kWrap;
    memcpy(&ring_[offset], &wrap, sizeof wrap);
  }
  *at = tail + skip;
  return true;
}

bool WriteQueue::Reserve(std::unique_lock<std::mutex>& lock, uint32_t span, uint32_t external,
                         bool wait, uint64_t* at) {
  for (;;) {
    if (Room(span, external, at)) return true;
    if (!wait) return false;
    wakeAt_.store(needHead_, std::memory_order_relaxed);
    producerWaiting_.store(true, std::memory_order_seq_cst);
    if (Room(span, external, at)) {
      producerWaiting_.store(false, std::memory_order_relaxed);
      return true;
    }
    room_.wait(lock);
    producerWaiting_.store(false, std::memory_order_relaxed);
  }
}

void WriteQueue::WakeConsumer() {
  std::lock_guard<std::mutex> guard(mutex_);
  work_.notify_one();
}

uint64_t WriteQueue::Publish(uint64_t at, const Record& r, const void* inlineData,
                             const External* outside) {
  const uint64_t tail = tail_.load(std::memory_order_relaxed);
  uint64_t offset = tailOffset_ + (at - tail);
  if (offset >= capacity_) offset -= capacity_;
  uint8_t* place = &ring_[offset];
  memcpy(place, &r, sizeof r);
  if (outside)
    memcpy(place + kHeader, outside, sizeof *outside);
  else if (inlineData)
    memcpy(place + kHeader, inlineData, r.size);
  // The counts before tail_: the consumer, having seen the record, never
  // frees more than was counted in.
  const uint64_t queued = QueuedOf(r);
  if (queued != 0) {
    const uint64_t in = bytesIn_.load(std::memory_order_relaxed) + queued;
    bytesIn_.store(in, std::memory_order_relaxed);
    if (outside)
      externalIn_.store(externalIn_.load(std::memory_order_relaxed) + queued,
                        std::memory_order_relaxed);
    // bytesOut_ may lag: the mark may count a few bytes already written.
    const uint64_t waiting = in - bytesOut_.load(std::memory_order_relaxed);
    if (waiting > highWater_.load(std::memory_order_relaxed))
      highWater_.store(waiting, std::memory_order_relaxed);
  }
  const uint32_t span = SpanOf(r);
  tailOffset_ = offset + span == capacity_ ? 0 : offset + span;
  const uint64_t end = at + span;
  // No fence between the two: it would wait for every store before it to
  // reach the cache (the ring's lines the consumer has just read), which
  // cost more than the rest of the call. A consumer that set its flag just
  // as this looked is caught by its own short first wait (Run).
  tail_.store(end, std::memory_order_release);
  if (consumerSleeping_.load(std::memory_order_relaxed)) WakeConsumer();
  return end;
}

uint64_t WriteQueue::PushControl(uint32_t kind, uint32_t stream, uint32_t value) {
  Record r = {};
  r.kind = kind;
  r.stream = stream;
  r.size = value;
  uint64_t at = 0;
  {
    std::unique_lock<std::mutex> lock(mutex_);
    Reserve(lock, kHeader, 0, true, &at);
  }
  return Publish(at, r, nullptr, nullptr);
}

void WriteQueue::PushHeldDrops() {
  if (heldDrops_ == 0) return;
  uint32_t count = heldDrops_;
  heldDrops_ = 0;
  accepted_.store(accepted_.load(std::memory_order_relaxed) + count, std::memory_order_relaxed);
  PushControl(kDropped, videoStream_, count);
}

void WriteQueue::WaitDone(std::unique_lock<std::mutex>& lock, uint64_t end) {
  while (head_.load(std::memory_order_seq_cst) < end) {
    wakeAt_.store(end, std::memory_order_relaxed);
    producerWaiting_.store(true, std::memory_order_seq_cst);
    if (head_.load(std::memory_order_seq_cst) >= end) break;
    room_.wait(lock);
  }
  producerWaiting_.store(false, std::memory_order_relaxed);
}

bool WriteQueue::TakeError(int* status, char (&message)[256]) {
  if (pendingError_ == ORVELLA_OK) return false;
  *status = pendingError_;
  pendingError_ = ORVELLA_OK;
  memcpy(message, errorMessage_, sizeof message);
  statusPending_.store(pendingWarning_ != ORVELLA_OK, std::memory_order_relaxed);
  return true;
}

int WriteQueue::TakeWarning() {
  const int status = pendingWarning_;
  pendingWarning_ = ORVELLA_OK;
  statusPending_.store(pendingError_ != ORVELLA_OK, std::memory_order_relaxed);
  return status;
}

bool WriteQueue::WriteFast(const Record& r, const void* data) {
  // A status waiting (an earlier chunk's error, a warning) is the slow way's.
  if (statusPending_.load(std::memory_order_acquire)) return false;
  uint64_t at = 0;
  if (!Room(SpanOf(r), 0, &at)) return false;
  accepted_.store(accepted_.load(std::memory_order_relaxed) + 1, std::memory_order_relaxed);
  Publish(at, r, data, nullptr);
  return true;
}

int WriteQueue::Write(unsigned int stream, bool video, const void* data, uint32_t size,
                      unsigned int flags, orvella_release_fn release, void* user,
                      char (&message)[256]) {
  bool copy = release == nullptr;
  uint64_t inlineSpan = kHeader + ((uint64_t(size) + 7) & ~uint64_t(7));
  // Too large to queue: written from the host's buffer while the call waits.
  bool handOver = copy && inlineSpan > capacity_ / 2;
  bool inlined = copy && !handOver;
  Record r = {};
  r.kind = kChunk;
  r.stream = stream;
  r.size = size;
  r.flags = flags | (inlined ? 0 : kExternal);
  External outside = {data, release, user};
  const uint32_t span = SpanOf(r);
  const uint32_t external = inlined ? 0 : size;
  bool mayDrop = video && policy_ == ORVELLA_QUEUE_DROP && !handOver;
  if (!mayDrop) PushHeldDrops();
  if (inlined && heldDrops_ == 0 && WriteFast(r, data)) return ORVELLA_OK;

  uint64_t at = 0;
  int status = ORVELLA_OK;
  {
    std::unique_lock<std::mutex> lock(mutex_);
    if (TakeError(&status, message)) return status;
    if (mayDrop) {
      // The held-back frames go first, then this one, if both fit now.
      uint64_t dropAt = 0;
      if (heldDrops_ != 0) {
        if (!Reserve(lock, kHeader, 0, false, &dropAt)) {
          ++heldDrops_;
          droppedFull_.store(droppedFull_.load(std::memory_order_relaxed) + 1,
                             std::memory_order_relaxed);
          if (release) release(user, data);
          return ORVELLA_WARN_QUEUE_FULL;
        }
        lock.unlock();
        Record d = {};
        d.kind = kDropped;
        d.stream = stream;
        d.size = heldDrops_;
        accepted_.store(accepted_.load(std::memory_order_relaxed) + heldDrops_,
                        std::memory_order_relaxed);
        heldDrops_ = 0;
        Publish(dropAt, d, nullptr, nullptr);
        lock.lock();
      }
      if (!Reserve(lock, span, external, false, &at)) {
        ++heldDrops_;
        droppedFull_.store(droppedFull_.load(std::memory_order_relaxed) + 1,
                           std::memory_order_relaxed);
        if (release) release(user, data);
        return ORVELLA_WARN_QUEUE_FULL;
      }
    } else {
      Reserve(lock, span, external, true, &at);
    }
    status = TakeWarning();
  }
  accepted_.store(accepted_.load(std::memory_order_relaxed) + 1, std::memory_order_relaxed);
  const uint64_t end = Publish(at, r, inlined ? data : nullptr, inlined ? nullptr : &outside);
  if (handOver) {
    std::unique_lock<std::mutex> lock(mutex_);
    WaitDone(lock, end);
    // Its own result now, as without a queue.
    int error = ORVELLA_OK;
    if (TakeError(&error, message)) return error;
    const int warning = TakeWarning();
    if (warning != ORVELLA_OK) status = warning;
  }
  return status;
}

int WriteQueue::WriteDropped(unsigned int stream, uint32_t count, char (&message)[256]) {
  {
    std::unique_lock<std::mutex> lock(mutex_);
    int status = ORVELLA_OK;
    if (TakeError(&status, message)) return status;
  }
  PushHeldDrops();
  accepted_.store(accepted_.load(std::memory_order_relaxed) + count, std::memory_order_relaxed);
  PushControl(kDropped, stream, count);
  std::lock_guard<std::mutex> guard(mutex_);
  return TakeWarning();
}

int WriteQueue::Flush(char (&message)[256]) {
  {
    std::unique_lock<std::mutex> lock(mutex_);
    int status = ORVELLA_OK;
    if (TakeError(&status, message)) return status;
  }
  PushHeldDrops();
  const uint64_t end = PushControl(kFlush, 0, 0);
  std::unique_lock<std::mutex> lock(mutex_);
  WaitDone(lock, end);
  int status = ORVELLA_OK;
  if (TakeError(&status, message)) return status;
  if (controlStatus_ != ORVELLA_OK) memcpy(message, controlMessage_, sizeof message);
  return controlStatus_;
}

int WriteQueue::SetSync(bool sync, char (&)[256]) {
  PushControl(kSync, 0, sync ? 1 : 0);
  return ORVELLA_OK;
}

int WriteQueue::Finish(char (&message)[256], bool* finalized) {
  if (finalized) *finalized = true;
  if (!running_) return ORVELLA_OK;
  PushHeldDrops();
  const uint64_t end = PushControl(kClose, 0, 0);
  int status = ORVELLA_OK;
  {
    std::unique_lock<std::mutex> lock(mutex_);
    WaitDone(lock, end);
    if (finalized) *finalized = controlStatus_ == ORVELLA_OK;
    if (controlStatus_ != ORVELLA_OK) {
      status = controlStatus_;
      memcpy(message, controlMessage_, sizeof message);
    } else {
      TakeError(&status, message);
    }
  }
  thread_.join();
  running_ = false;
  return status;
}

void WriteQueue::Progress(orvella_progress* p) const {
  std::lock_guard<std::mutex> guard(mutex_);
  p->chunks_accepted = accepted_.load(std::memory_order_relaxed);
  // Out before in: what is counted out was counted in first.
  const uint64_t out = bytesOut_.load(std::memory_order_acquire);
  p->bytes_queued = bytesIn_.load(std::memory_order_acquire) - out;
  p->bytes_high_water = highWater_.load(std::memory_order_relaxed);
  p->frames_dropped_full = droppedFull_.load(std::memory_order_relaxed);
  p->status = pendingError_ != ORVELLA_OK ? pendingError_ : pendingWarning_;
}

// ---- Consumer ------------------------------------------------------------

void WriteQueue::Post(int status, const char (&message)[256]) {
  std::lock_guard<std::mutex> guard(mutex_);
  if (ORVELLA_IS_WARNING(status)) {
    if (pendingWarning_ == ORVELLA_OK) pendingWarning_ = status;
  } else if (pendingError_ == ORVELLA_OK) {
    pendingError_ = status;
    memcpy(errorMessage_, message, sizeof message);
  }
  statusPending_.store(true, std::memory_order_release);
}

int WriteQueue::Do(const Record& r) {
  char message[256] = {0};
  int status = ORVELLA_OK;
  switch (r.kind) {
    case kDropped: {
      ChunkToFile chunk = {r.stream, nullptr, 0, 0, r.size};
      status = Guarded([&] {
        return HandChunkToFile(*file_, *tally_, *records_, message, chunk, nullptr);
      });
      break;
    }
    case kFlush:
      if (!file_->Sync()) status = Refuse(message, ORVELLA_ERR_IO, "the system could not flush the file");
      break;
    case kSync: file_->SetSync(r.size != 0); break;
    case kClose: {
      int finalized = Guarded([&] { return file_->Finalize() ? ORVELLA_OK : ORVELLA_ERR_CLOSE; });
      if (finalized != ORVELLA_OK)
        status = Refuse(message, ORVELLA_ERR_CLOSE,
                        "not every header and index was written; the file can be recovered");
      break;
    }
  }
  if (r.kind == kFlush || r.kind == kClose) {
    std::lock_guard<std::mutex> guard(mutex_);
    controlStatus_ = status;
    memcpy(controlMessage_, message, sizeof message);
  } else if (status != ORVELLA_OK) {
    Post(status, message);
  }
  return status;
}

namespace {

inline void CpuPause() {
#if defined(__i386__) || defined(__x86_64__)
  __builtin_ia32_pause();
#endif
}

// About 50 microseconds of looking before the consumer sleeps.
const int kSpinsBeforeSleep = 1000;
// Data bytes after which a run of chunks ends.
const uint64_t kRunBytes = 1u << 20;

}  // namespace

bool WriteQueue::NextRecord(uint64_t end, uint64_t* head, uint64_t* offset, Record* r) const {
  while (*head != end) {
    if (capacity_ - *offset >= kHeader) {
      memcpy(r, &ring_[*offset], sizeof *r);
      if (r->kind != kWrap) return true;
    }
    *head += capacity_ - *offset;
    *offset = 0;
  }
  return false;
}

uint32_t WriteQueue::DoChunks(uint64_t head, uint64_t offset, uint64_t end, uint64_t* next,
                              uint64_t* nextOffset, uint64_t* freed, uint64_t* external) {
  ChunkToFile chunks[os::kMaxChunkRun];
  orvella_release_fn releases[os::kMaxChunkRun];
  void* users[os::kMaxChunkRun];
  bool lent[os::kMaxChunkRun];
  uint64_t ends[os::kMaxChunkRun];
  uint64_t endOffsets[os::kMaxChunkRun];
  int statuses[os::kMaxChunkRun];
  uint32_t count = 0;
  uint64_t runBytes = 0;
  // A run frees its room only when it is written: it stays short enough not
  // to hold back a producer that waits for room.
  while (count < os::kMaxChunkRun && runBytes < kRunBytes) {
    Record r;
    if (!NextRecord(end, &head, &offset, &r) || r.kind != kChunk) break;
    External outside = {&ring_[offset + kHeader], nullptr, nullptr};
    if (r.flags & kExternal) memcpy(&outside, &ring_[offset + kHeader], sizeof outside);
    chunks[count] = ChunkToFile{r.stream, outside.data, r.size, r.flags & ~kExternal, 0};
    releases[count] = outside.release;
    users[count] = outside.user;
    lent[count] = (r.flags & kExternal) != 0;
    const uint32_t span = SpanOf(r);
    head += span;
    offset = offset + span == capacity_ ? 0 : offset + span;
    endOffsets[count] = offset;
    ends[count++] = head;
    runBytes += r.size;
  }
  char message[256] = {0};
  int handled = Guarded([&] {
    return static_cast<int>(
        HandChunkRunToFile(*file_, *tally_, *records_, message, chunks, count, statuses));
  });
  if (handled <= 0) {  // an exception: the first chunk takes it
    statuses[0] = handled;
    handled = 1;
  }
  *freed = *external = 0;
  for (int i = 0; i < handled; ++i) {
    if (releases[i]) releases[i](users[i], chunks[i].data);
    *freed += chunks[i].size;
    if (lent[i]) *external += chunks[i].size;
  }
  *next = ends[handled - 1];
  *nextOffset = endOffsets[handled - 1];
  // In practice only the last chunk handled has a status (see
  // AviFile::WriteSamples); posted before the room is freed.
  for (int i = 0; i < handled; ++i)
    if (statuses[i] != ORVELLA_OK) Post(statuses[i], message);
  return static_cast<uint32_t>(handled);
}

void WriteQueue::Free(uint64_t head, uint64_t bytes, uint64_t external) {
  if (bytes != 0)
    bytesOut_.store(bytesOut_.load(std::memory_order_relaxed) + bytes, std::memory_order_release);
  if (external != 0)
    externalOut_.store(externalOut_.load(std::memory_order_relaxed) + external,
                       std::memory_order_seq_cst);
  head_.store(head, std::memory_order_seq_cst);
  // A producer may wait for room or for this very record.
  // Only once head_ is where it waits for: a Close that waits behind a full
  // queue is not woken for every run.
  if (producerWaiting_.load(std::memory_order_seq_cst) &&
      head >= wakeAt_.load(std::memory_order_relaxed)) {
    std::lock_guard<std::mutex> guard(mutex_);
    room_.notify_one();
  }
}

void WriteQueue::Run() {
  os::LendChunkStaging(staging_.get(), kStaging);
  uint64_t head = 0, offset = 0;  // offset: head's place in the ring
  for (;;) {
    uint64_t end = tail_.load(std::memory_order_acquire);
    if (end == head) {
      // Small chunks come faster than a sleep and a wake-up take (each a
      // system call on both sides): look again for a while first.
      for (int i = 0; i < kSpinsBeforeSleep && end == head; ++i) {
        CpuPause();
        end = tail_.load(std::memory_order_acquire);
      }
      if (end == head) {
        std::unique_lock<std::mutex> lock(mutex_);
        consumerSleeping_.store(true, std::memory_order_seq_cst);
        // A producer that published as the flag was set may have looked
        // before it could see it (Publish has no fence): its record shows
        // after this short wait; every later one sees the flag and wakes.
        bool first = true;
        while ((end = tail_.load(std::memory_order_acquire)) == head) {
          if (first)
            work_.wait_for(lock, std::chrono::milliseconds(1));
          else
            work_.wait(lock);
          first = false;
        }
        consumerSleeping_.store(false, std::memory_order_relaxed);
      }
    }
    Record r;
    while (NextRecord(end, &head, &offset, &r)) {
      if (r.kind == kChunk) {
        uint64_t freed = 0, external = 0;
        DoChunks(head, offset, end, &head, &offset, &freed, &external);
        Free(head, freed, external);
      } else {
        Do(r);
        head += kHeader;
        offset = offset + kHeader == capacity_ ? 0 : offset + kHeader;
        Free(head, 0, 0);
        if (r.kind == kClose) {
          os::LendChunkStaging(nullptr, 0);
          return;
        }
      }
    }
  }
}

}  // namespace orvella
