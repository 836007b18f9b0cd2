// The queued writer: a ring of chunks between the host's thread and a
// thread of the writer that does every piece of the file's work.
//
// Contract (who owns what, who waits for what):
// - One producer: the host's thread that calls the writer. A writer is used
//   by one thread at a time (include/orvella_c.h); a host that calls it
//   from several threads orders those calls itself (a lock of its own, a
//   GIL), which also orders what each of them left here. The producer alone
//   calls Write, WriteDropped, Flush, SetSync and Finish, alone writes
//   tail_, the counters on its cache line and the ring's free bytes.
// - One consumer: the thread Start makes. From Start until Finish returns
//   it alone touches the AviFile and the tally's counters, and alone writes
//   head_ and the counters on its line; the ring's bytes in [head_, tail_)
//   are its to read.
// - The hand-off is lock-free: the producer writes a record, then stores
//   tail_ (release: the record's bytes are visible before the consumer can
//   see it); the consumer frees records by storing head_ (release: it has
//   read them before the producer may write over them). Progress may read
//   the counters from any thread.
// - mutex_ guards only the statuses and the two sleeps. A side about to
//   sleep sets its flag (consumerSleeping_, producerWaiting_) under the
//   mutex, looks once more, and waits; the other side, after it moved
//   tail_ or head_, looks at that flag and takes the mutex to wake it only
//   when it is set. The consumer's head_ and the producer's flag are
//   seq_cst, so one of the two always sees the other's move. The producer's
//   tail_ is only a release (a fence per write cost more than the rest of
//   the call): a write that looked at the flag just as the consumer set it
//   may not wake it, so the consumer's first wait lasts at most 1 ms, after
//   which it sees that record, and every later write sees the flag. A
//   write that fits and finds no status waiting takes no lock at all.
// - The consumer posts a status (under the mutex, statusPending_ set with
//   it) before it frees the record that met it, so a Flush or Finish that
//   saw the record done sees its status too.
// - The producer never waits for the disk except when the queue is full
//   (WAIT policy), for a chunk too large to queue, or in Flush and Finish.
// - Memory: the ring and the consumer's staging buffer (256 KiB, where a
//   run's small pieces are gathered into one write) are allocated once, at
//   Make (the ring is the queue's own memory, every page present before
//   Make returns, given back when the queue is destroyed, after Finish);
//   nothing is allocated per chunk on either side.
#ifndef ORVELLA_QUEUE_WRITE_QUEUE_H
#define ORVELLA_QUEUE_WRITE_QUEUE_H

#include <stdint.h>

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>

#include "../../include/orvella_c.h"
#include "../capture/avi_file.h"
#include "../platform/ring_memory.h"
#include "../writer/chunk_handoff.h"

namespace orvella {

class WriteQueue {
 public:
  // A ring of bytes (rounded down to 8); null when the memory cannot be had.
  static std::unique_ptr<WriteQueue> Make(uint64_t bytes, int policy);
  ~WriteQueue();

  // The writer's thread takes over file, tally and records. False when no
  // thread could be started.
  bool Start(AviFile* file, ChunkTally* tally, WriterRecords* records);

  // The C interface's calls, their arguments checked by the caller (stream
  // exists; video says whether it is the video stream). message receives
  // the reason of an error returned.
  int Write(unsigned int stream, bool video, const void* data, uint32_t size, unsigned int flags,
            orvella_release_fn release, void* user, char (&message)[256]);
  int WriteDropped(unsigned int stream, uint32_t count, char (&message)[256]);
  int Flush(char (&message)[256]);
  int SetSync(bool sync, char (&message)[256]);
  // Drains the queue, writes the headers and indexes, ends the thread.
  // ORVELLA_ERR_CLOSE when Finalize failed, else an error met on the way;
  // *finalized says whether every header and index was written.
  int Finish(char (&message)[256], bool* finalized = nullptr);

  void Progress(orvella_progress* progress) const;

 private:
  enum Kind : uint32_t { kChunk = 1, kDropped, kFlush, kSync, kClose, kWrap };
  // A record in the ring: this header, then the chunk's bytes (padded to 8)
  // or, for a chunk left in the host's buffer, an External.
  struct Record {
    uint32_t kind;
    uint32_t stream;
    uint32_t size;  // data bytes (kChunk), frames (kDropped), mode (kSync)
    uint32_t flags;  // ORVELLA_FLAG_DELTA; kExternal when an External follows
  };
  struct External {
    const void* data;
    orvella_release_fn release;
    void* user;
  };
  static const uint32_t kExternal = 0x80000000u;
  static const uint32_t kHeader = (sizeof(Record) + 7) & ~7u;
  static const uint32_t kExternalSpan = kHeader + ((sizeof(External) + 7) & ~7u);
  // Ring bytes of a record, header included, and the data bytes it counts
  // in the queue.
  static uint32_t SpanOf(const Record& r) {
    if (r.kind != kChunk) return kHeader;
    return (r.flags & kExternal) ? kExternalSpan : kHeader + ((r.size + 7) & ~7u);
  }
  static uint32_t QueuedOf(const Record& r) { return r.kind == kChunk ? r.size : 0; }

  WriteQueue(uint8_t* ring, uint64_t capacity, int policy);
  WriteQueue(const WriteQueue&) = delete;
  WriteQueue& operator=(const WriteQueue&) = delete;

  // Producer: room for a record of span ring bytes (external bytes of the
  // host's): the ring position to write it at, or false when wait is false
  // and there is none. Called with the lock held (it may sleep on it).
  bool Reserve(std::unique_lock<std::mutex>& lock, uint32_t span, uint32_t external, bool wait,
               uint64_t* at);
  // The position of a record of span bytes and whether the room is there
  // now; writes the marker of a skipped end of the ring when it is.
  bool Room(uint32_t span, uint32_t external, uint64_t* at);
  // Writes the record at the reserved position and hands it over; the ring
  // position after it (done once head_ reaches it).
  uint64_t Publish(uint64_t at, const Record& r, const void* inlineData, const External* outside);
  // A record with no data (dropped frames, the control records), waiting
  // for room.
  uint64_t PushControl(uint32_t kind, uint32_t stream, uint32_t value);
  // Emits the frames the DROP policy held back.
  void PushHeldDrops();
  // Until head_ has reached end (the record before it is done).
  void WaitDone(std::unique_lock<std::mutex>& lock, uint64_t end);
  // Hands the first error not yet returned to the caller. With the lock.
  bool TakeError(int* status, char (&message)[256]);
  // The warning not yet returned, taken. With the lock.
  int TakeWarning();
  // The common case without a lock: a chunk copied into room the consumer
  // has already freed, no status waiting. False when that is not so (the
  // caller takes the slow way).
  bool WriteFast(const Record& r, const void* data);
  void WakeConsumer();

  // Consumer.
  void Run();
  // The record at *head, stepping over the ring's end where no header fits
  // and over a wrap marker; false when that reaches end.
  bool NextRecord(uint64_t end, uint64_t* head, uint64_t* offset, Record* r) const;
  // A record that is not a chunk.
  int Do(const Record& r);
  void Post(int status, const char (&message)[256]);
  // The run of chunk records that starts at head (before end) handed to the
  // file in one go: how many were done; *next is the ring position after
  // the last, *freed and *external their queued bytes.
  uint32_t DoChunks(uint64_t head, uint64_t offset, uint64_t end, uint64_t* next,
                    uint64_t* nextOffset, uint64_t* freed, uint64_t* external);
  // Makes the records before head free, with their bytes.
  void Free(uint64_t head, uint64_t bytes, uint64_t external);

  uint8_t* const ring_;  // os::TakeRingMemory's, capacity_ bytes
  // The consumer's, lent to the file's run writes (os::LendChunkStaging).
  static const uint32_t kStaging = 256 * 1024;
  std::unique_ptr<uint8_t[]> staging_;
  const uint64_t capacity_;
  const int policy_;
  AviFile* file_ = 0;
  ChunkTally* tally_ = 0;
  WriterRecords* records_ = 0;
  unsigned int videoStream_ = 0;
  std::thread thread_;
  bool running_ = false;  // producer's

  // The producer's line.
  alignas(64) std::atomic<uint64_t> tail_{0};
  std::atomic<uint64_t> bytesIn_{0};     // data bytes ever queued
  std::atomic<uint64_t> externalIn_{0};  // of them, in the host's buffers
  std::atomic<uint64_t> highWater_{0};
  std::atomic<uint64_t> accepted_{0};
  std::atomic<uint64_t> droppedFull_{0};
  uint64_t tailOffset_ = 0;  // tail_'s place in the ring
  uint64_t headSeen_ = 0;    // a copy of head_ that only ever lags
  uint64_t needHead_ = 0;    // where head_ must be for the room Room did not find
  uint32_t heldDrops_ = 0;

  // The consumer's line.
  alignas(64) std::atomic<uint64_t> head_{0};
  std::atomic<uint64_t> bytesOut_{0};  // data bytes ever freed
  std::atomic<uint64_t> externalOut_{0};

  // The sleeps and the statuses.
  alignas(64) std::atomic<bool> consumerSleeping_{false};
  std::atomic<bool> producerWaiting_{false};
  std::atomic<uint64_t> wakeAt_{0};  // the head_ it waits for, set before the flag
  std::atomic<bool> statusPending_{false};  // set with a pending status, under mutex_
  mutable std::mutex mutex_;
  std::condition_variable work_;  // the consumer waits here
  std::condition_variable room_;  // the producer waits here (room, or a record done)
  int pendingError_ = ORVELLA_OK;
  int pendingWarning_ = ORVELLA_OK;
  char errorMessage_[256] = {0};
  int controlStatus_ = ORVELLA_OK;  // of the last flush or close
  char controlMessage_[256] = {0};
};

}  // namespace orvella

#endif
