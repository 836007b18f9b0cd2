#include "write_queue.h"

#include <string.h>

#include <new>
#include <system_error>

#include "../writer/c_handles.h"

namespace orvella {

std::unique_ptr<WriteQueue> WriteQueue::Make(uint64_t bytes, int policy) {
  uint64_t capacity = bytes & ~uint64_t(7);
  if (capacity < 2 * kHeader || capacity > uint64_t(SIZE_MAX / 2)) return nullptr;
  uint8_t* ring = new (std::nothrow) uint8_t[static_cast<size_t>(capacity)];
  if (!ring) return nullptr;
  // Every page touched now, at open: a write never waits for the system to
  // find a page (under writeback pressure that took milliseconds), and the
  // memory the queue costs is there from the start.
  memset(ring, 0, static_cast<size_t>(capacity));
  WriteQueue* q = new (std::nothrow) WriteQueue(ring, capacity, policy);
  if (!q) delete[] ring;
  return std::unique_ptr<WriteQueue>(q);
}

WriteQueue::WriteQueue(uint8_t* ring, uint64_t capacity, int policy)
    : ring_(ring), capacity_(capacity), policy_(policy) {}

WriteQueue::~WriteQueue() {
  if (running_) {
    char ignored[256];
    Finish(ignored);
  }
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

bool WriteQueue::Reserve(std::unique_lock<std::mutex>& lock, uint32_t span, uint32_t external,
                         bool wait, uint64_t* at) {
  uint64_t offset = tail_ % capacity_;
  // A record never wraps: the end of the ring is skipped instead (spans are
  // at most half the ring, so an empty ring always has room).
  uint64_t skip = capacity_ - offset < span ? capacity_ - offset : 0;
  for (;;) {
    // headSeen_, not head_: the consumer frees room before it says so under
    // the lock, and the fast path may already have used that room.
    bool ringRoom = capacity_ - (tail_ - headSeen_.load(std::memory_order_acquire)) >= skip + span;
    bool hostRoom = external == 0 || externalBytes_ == 0 || externalBytes_ + external <= capacity_;
    if (ringRoom && hostRoom) break;
    if (!wait) return false;
    producerWaiting_ = true;
    room_.wait(lock);
    producerWaiting_ = false;
  }
  if (skip >= kHeader) {
    Record wrap = {};
    wrap.kind = kWrap;
    memcpy(&ring_[offset], &wrap, sizeof wrap);
  }
  *at = tail_ + skip;
  return true;
}

uint64_t WriteQueue::Publish(uint64_t at, const Record& r, const void* inlineData) {
  uint8_t* place = &ring_[at % capacity_];
  memcpy(place, &r, sizeof r);
  if (inlineData) memcpy(place + kHeader, inlineData, r.size);
  std::lock_guard<std::mutex> guard(mutex_);
  tail_ = at + r.span;
  tailSeen_.store(tail_, std::memory_order_release);
  queuedBytes_ += r.queued;
  if (r.external) externalBytes_ += r.queued;
  if (queuedBytes_ > highWater_) highWater_ = queuedBytes_;
  if (consumerWaiting_) work_.notify_one();
  return ++published_;
}

uint64_t WriteQueue::PushControl(uint32_t kind, uint32_t stream, uint32_t value) {
  Record r = {};
  r.kind = kind;
  r.stream = stream;
  r.size = value;
  r.span = kHeader;
  uint64_t at = 0;
  {
    std::unique_lock<std::mutex> lock(mutex_);
    Reserve(lock, r.span, 0, true, &at);
  }
  return Publish(at, r, nullptr);
}

void WriteQueue::PushHeldDrops() {
  if (heldDrops_ == 0) return;
  uint32_t count = heldDrops_;
  heldDrops_ = 0;
  accepted_.fetch_add(count, std::memory_order_relaxed);
  PushControl(kDropped, videoStream_, count);
}

void WriteQueue::WaitDone(std::unique_lock<std::mutex>& lock, uint64_t seq) {
  while (done_ < seq) {
    producerWaiting_ = true;
    room_.wait(lock);
    producerWaiting_ = false;
  }
}

bool WriteQueue::TakeError(std::unique_lock<std::mutex>&, int* status, char (&message)[256]) {
  if (pendingError_ == ORVELLA_OK) return false;
  *status = pendingError_;
  pendingError_ = ORVELLA_OK;
  memcpy(message, errorMessage_, sizeof message);
  return true;
}

bool WriteQueue::WriteFast(const Record& r, const void* data, int* status,
                           char (&message)[256]) {
  uint64_t offset = tail_ % capacity_;
  uint64_t skip = capacity_ - offset < r.span ? capacity_ - offset : 0;
  if (capacity_ - (tail_ - headSeen_.load(std::memory_order_acquire)) < skip + r.span) return false;
  if (skip >= kHeader) {
    Record wrap = {};
    wrap.kind = kWrap;
    memcpy(&ring_[offset], &wrap, sizeof wrap);
  }
  uint64_t at = tail_ + skip;
  uint8_t* place = &ring_[at % capacity_];
  memcpy(place, &r, sizeof r);
  memcpy(place + kHeader, data, r.size);
  std::unique_lock<std::mutex> lock(mutex_);
  // An earlier chunk's error first: this one is then not taken.
  if (TakeError(lock, status, message)) return true;
  *status = pendingWarning_;
  pendingWarning_ = ORVELLA_OK;
  accepted_.fetch_add(1, std::memory_order_relaxed);
  tail_ = at + r.span;
  tailSeen_.store(tail_, std::memory_order_release);
  queuedBytes_ += r.queued;
  if (queuedBytes_ > highWater_) highWater_ = queuedBytes_;
  if (consumerWaiting_) work_.notify_one();
  ++published_;
  return true;
}

int WriteQueue::Write(unsigned int stream, bool video, const void* data, uint32_t size,
                      unsigned int flags, orvella_release_fn release, void* user,
                      char (&message)[256]) {
  bool copy = release == nullptr;
  uint64_t inlineSpan = kHeader + ((uint64_t(size) + 7) & ~uint64_t(7));
  // Too large to queue: written from the host's buffer while the call waits.
  bool handOver = copy && inlineSpan > capacity_ / 2;
  Record r = {};
  r.kind = kChunk;
  r.stream = stream;
  r.size = size;
  r.flags = flags;
  r.queued = size;
  r.span = copy && !handOver ? static_cast<uint32_t>(inlineSpan) : kHeader;
  r.external = copy && !handOver ? nullptr : data;
  r.release = release;
  r.user = user;
  bool mayDrop = video && policy_ == ORVELLA_QUEUE_DROP && !handOver;
  if (!mayDrop) PushHeldDrops();
  int fastStatus = ORVELLA_OK;
  if (!r.external && heldDrops_ == 0 && WriteFast(r, data, &fastStatus, message)) return fastStatus;

  uint64_t at = 0;
  int status = ORVELLA_OK;
  {
    std::unique_lock<std::mutex> lock(mutex_);
    if (TakeError(lock, &status, message)) return status;
    if (mayDrop) {
      // The held-back frames go first, then this one, if both fit now.
      uint64_t dropAt = 0;
      if (heldDrops_ != 0) {
        if (!Reserve(lock, kHeader, 0, false, &dropAt)) {
          ++heldDrops_;
          droppedFull_.fetch_add(1, std::memory_order_relaxed);
          if (release) release(user, data);
          return ORVELLA_WARN_QUEUE_FULL;
        }
        lock.unlock();
        Record d = {};
        d.kind = kDropped;
        d.stream = stream;
        d.size = heldDrops_;
        d.span = kHeader;
        accepted_.fetch_add(heldDrops_, std::memory_order_relaxed);
        heldDrops_ = 0;
        Publish(dropAt, d, nullptr);
        lock.lock();
      }
      if (!Reserve(lock, r.span, r.external ? size : 0, false, &at)) {
        ++heldDrops_;
        droppedFull_.fetch_add(1, std::memory_order_relaxed);
        if (release) release(user, data);
        return ORVELLA_WARN_QUEUE_FULL;
      }
    } else {
      Reserve(lock, r.span, r.external ? size : 0, true, &at);
    }
    status = pendingWarning_;
    pendingWarning_ = ORVELLA_OK;
  }
  accepted_.fetch_add(1, std::memory_order_relaxed);
  uint64_t seq = Publish(at, r, r.external ? nullptr : data);
  if (handOver) {
    std::unique_lock<std::mutex> lock(mutex_);
    WaitDone(lock, seq);
    // Its own result now, as without a queue.
    int error = ORVELLA_OK;
    if (TakeError(lock, &error, message)) return error;
    if (pendingWarning_ != ORVELLA_OK) status = pendingWarning_;
    pendingWarning_ = ORVELLA_OK;
  }
  return status;
}

int WriteQueue::WriteDropped(unsigned int stream, uint32_t count, char (&message)[256]) {
  {
    std::unique_lock<std::mutex> lock(mutex_);
    int status = ORVELLA_OK;
    if (TakeError(lock, &status, message)) return status;
  }
  PushHeldDrops();
  accepted_.fetch_add(count, std::memory_order_relaxed);
  PushControl(kDropped, stream, count);
  std::lock_guard<std::mutex> guard(mutex_);
  int status = pendingWarning_;
  pendingWarning_ = ORVELLA_OK;
  return status;
}

int WriteQueue::Flush(char (&message)[256]) {
  {
    std::unique_lock<std::mutex> lock(mutex_);
    int status = ORVELLA_OK;
    if (TakeError(lock, &status, message)) return status;
  }
  PushHeldDrops();
  uint64_t seq = PushControl(kFlush, 0, 0);
  std::unique_lock<std::mutex> lock(mutex_);
  WaitDone(lock, seq);
  int status = ORVELLA_OK;
  if (TakeError(lock, &status, message)) return status;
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
  uint64_t seq = PushControl(kClose, 0, 0);
  int status = ORVELLA_OK;
  {
    std::unique_lock<std::mutex> lock(mutex_);
    WaitDone(lock, seq);
    if (finalized) *finalized = controlStatus_ == ORVELLA_OK;
    if (controlStatus_ != ORVELLA_OK) {
      status = controlStatus_;
      memcpy(message, controlMessage_, sizeof message);
    } else {
      TakeError(lock, &status, message);
    }
  }
  thread_.join();
  running_ = false;
  return status;
}

void WriteQueue::Progress(orvella_progress* p) const {
  std::lock_guard<std::mutex> guard(mutex_);
  p->chunks_accepted = accepted_.load(std::memory_order_relaxed);
  p->bytes_queued = queuedBytes_;
  p->bytes_high_water = highWater_;
  p->frames_dropped_full = droppedFull_.load(std::memory_order_relaxed);
  p->status = pendingError_ != ORVELLA_OK ? pendingError_ : pendingWarning_;
}

// ---- Consumer ------------------------------------------------------------

int WriteQueue::Do(const Record& r, const uint8_t* bytes) {
  char message[256] = {0};
  int status = ORVELLA_OK;
  switch (r.kind) {
    case kChunk: {
      const void* data = r.external ? r.external : bytes;
      ChunkToFile chunk = {r.stream, data, r.size, r.flags, 0};
      status = Guarded([&] {
        return HandChunkToFile(*file_, *tally_, *records_, message, chunk, nullptr);
      });
      if (r.release) r.release(r.user, data);
      break;
    }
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
  if (status == ORVELLA_OK && r.kind != kFlush && r.kind != kClose) return status;
  std::lock_guard<std::mutex> guard(mutex_);
  if (r.kind == kFlush || r.kind == kClose) {
    controlStatus_ = status;
    memcpy(controlMessage_, message, sizeof message);
  } else if (status != ORVELLA_OK) {
    if (ORVELLA_IS_WARNING(status)) {
      if (pendingWarning_ == ORVELLA_OK) pendingWarning_ = status;
    } else if (pendingError_ == ORVELLA_OK) {
      pendingError_ = status;
      memcpy(errorMessage_, message, sizeof message);
    }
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
// Chunks below this are reported freed 32 at a time: the counts the
// progress call shows then lag by at most 128 KiB.
const uint32_t kSmallChunk = 4096;
// Data bytes after which a run of chunks ends.
const uint64_t kRunBytes = 1u << 20;

}  // namespace

uint32_t WriteQueue::DoChunks(uint64_t head, uint64_t end, uint64_t* next, uint64_t* freed,
                              uint64_t* external, bool* large) {
  Record records[os::kMaxChunkRun];
  ChunkToFile chunks[os::kMaxChunkRun];
  uint64_t ends[os::kMaxChunkRun];
  int statuses[os::kMaxChunkRun];
  uint32_t count = 0;
  uint64_t runBytes = 0;
  // A run frees its room only when it is written: it stays short enough not
  // to hold back a producer that waits for room.
  while (count < os::kMaxChunkRun && head != end && runBytes < kRunBytes) {
    uint64_t offset = head % capacity_;
    if (capacity_ - offset < kHeader) {
      head += capacity_ - offset;
      continue;
    }
    Record& r = records[count];
    memcpy(&r, &ring_[offset], sizeof r);
    if (r.kind == kWrap) {
      head += capacity_ - offset;
      continue;
    }
    if (r.kind != kChunk) break;
    const void* data = r.external ? r.external : &ring_[offset + kHeader];
    chunks[count] = ChunkToFile{r.stream, data, r.size, r.flags, 0};
    head += r.span;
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
  int status = ORVELLA_OK;
  for (int i = 0; i < handled; ++i) {
    const Record& r = records[i];
    if (r.release) r.release(r.user, chunks[i].data);
    *freed += r.queued;
    if (r.external) *external += r.queued;
    if (r.external || r.queued >= kSmallChunk) *large = true;
    if (statuses[i] != ORVELLA_OK) status = statuses[i];
  }
  *next = ends[handled - 1];
  if (status != ORVELLA_OK) {
    // In practice only the last chunk handled has one (see AviFile::WriteSamples).
    std::lock_guard<std::mutex> guard(mutex_);
    for (int i = 0; i < handled; ++i) {
      if (ORVELLA_IS_WARNING(statuses[i])) {
        if (pendingWarning_ == ORVELLA_OK) pendingWarning_ = statuses[i];
      } else if (statuses[i] != ORVELLA_OK && pendingError_ == ORVELLA_OK) {
        pendingError_ = statuses[i];
        memcpy(errorMessage_, message, sizeof message);
      }
    }
  }
  return static_cast<uint32_t>(handled);
}

void WriteQueue::Run() {
  std::unique_lock<std::mutex> lock(mutex_);
  for (;;) {
    while (head_ == tail_) {
      // Small chunks come faster than a sleep and a wake-up take (each a
      // system call on both sides): look again for a while first.
      const uint64_t empty = head_;
      lock.unlock();
      for (int i = 0; i < kSpinsBeforeSleep && tailSeen_.load(std::memory_order_acquire) == empty;
           ++i)
        CpuPause();
      lock.lock();
      if (head_ != tail_) break;
      consumerWaiting_ = true;
      work_.wait(lock);
      consumerWaiting_ = false;
    }
    uint64_t head = head_;
    const uint64_t end = tail_;
    lock.unlock();
    bool closed = false;
    // What the records done since the lock was last taken free.
    uint64_t records = 0, bytes = 0, external = 0;
    while (head != end) {
      uint64_t offset = head % capacity_;
      if (capacity_ - offset < kHeader) {
        head += capacity_ - offset;
        continue;
      }
      Record r;
      memcpy(&r, &ring_[offset], sizeof r);
      if (r.kind == kWrap) {
        head += capacity_ - offset;
        continue;
      }
      bool large = r.kind != kChunk;
      if (r.kind == kChunk) {
        uint64_t freed = 0, outside = 0;
        records += DoChunks(head, end, &head, &freed, &outside, &large);
        bytes += freed;
        external += outside;
      } else {
        Do(r, &ring_[offset + kHeader]);
        head += r.span;
        ++records;
        bytes += r.queued;
      }
      headSeen_.store(head, std::memory_order_release);
      if (r.kind == kClose) closed = true;
      // A producer may wait for room or for this very record.
      if (large || records >= 32 || head == end) {
        std::lock_guard<std::mutex> guard(mutex_);
        head_ = head;
        queuedBytes_ -= bytes;
        externalBytes_ -= external;
        done_ += records;
        records = bytes = external = 0;
        if (producerWaiting_) room_.notify_one();
      }
    }
    if (closed) return;
    lock.lock();
  }
}

}  // namespace orvella
