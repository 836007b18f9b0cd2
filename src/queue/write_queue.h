// The queued writer: a ring of chunks between the host's thread and a
// thread of the writer that does every piece of the file's work.
//
// Contract (who owns what, who waits for what):
// - One producer: the host's thread that calls the writer (one at a time,
//   as for every writer). It alone calls Write, WriteDropped, Flush,
//   SetSync and Finish, and alone writes tail_ and the ring's free bytes.
// - One consumer: the thread Start makes. From Start until Finish returns
//   it alone touches the AviFile and the tally's counters, and alone writes
//   head_; the ring's bytes in [head_, tail_) are its to read.
// - mutex_ guards head_, tail_, the byte counts, the statuses and the
//   waiting flags (headSeen_ and tailSeen_ are lock-free copies that only
//   ever lag). The consumer takes it after each control record and each
//   chunk of 4 KiB or more, and after every 32 smaller ones. Neither side
//   holds it across a copy or any I/O, so the producer never waits for
//   the disk except when the queue is full (WAIT policy), for a chunk too
//   large to queue, or in Flush and Finish.
// - Memory: the ring is allocated once, at Make; nothing is allocated per
//   chunk on either side.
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
  struct Record {
    uint32_t kind;
    uint32_t stream;
    uint32_t size;  // data bytes (kChunk), frames (kDropped), mode (kSync)
    uint32_t flags;
    uint32_t span;  // ring bytes of the record, header included
    uint32_t queued;  // data bytes it counts in the queue
    const void* external;  // the host's buffer, or null: the bytes follow
    orvella_release_fn release;
    void* user;
  };
  static const uint32_t kHeader = (sizeof(Record) + 7) & ~7u;

  WriteQueue(uint8_t* ring, uint64_t capacity, int policy);
  WriteQueue(const WriteQueue&) = delete;
  WriteQueue& operator=(const WriteQueue&) = delete;

  // Producer: room for a record of span ring bytes (external bytes of the
  // host's): the ring position to write it at, or false when wait is false
  // and there is none. Only ever called with the lock held.
  bool Reserve(std::unique_lock<std::mutex>& lock, uint32_t span, uint32_t external, bool wait,
               uint64_t* at);
  // Writes the record at the reserved position and hands it over; its
  // sequence number.
  uint64_t Publish(uint64_t at, const Record& r, const void* inlineData);
  // A record with no data (dropped frames, the control records), waiting
  // for room.
  uint64_t PushControl(uint32_t kind, uint32_t stream, uint32_t value);
  // Emits the frames the DROP policy held back.
  void PushHeldDrops();
  void WaitDone(std::unique_lock<std::mutex>& lock, uint64_t seq);
  // Hands the first error not yet returned to the caller.
  bool TakeError(std::unique_lock<std::mutex>& lock, int* status, char (&message)[256]);
  // The common case in one lock: a chunk copied into room the consumer has
  // already freed. False when there is none (the caller takes the slow way).
  bool WriteFast(const Record& r, const void* data, int* status, char (&message)[256]);

  // Consumer.
  void Run();
  int Do(const Record& r, const uint8_t* bytes);
  // The run of chunk records that starts at head (before end) handed to the
  // file in one go: how many were done; *next is the ring position after
  // the last, *freed and *external their queued bytes, *large whether one
  // was external or of kSmallChunk bytes or more.
  uint32_t DoChunks(uint64_t head, uint64_t end, uint64_t* next, uint64_t* freed,
                    uint64_t* external, bool* large);

  std::unique_ptr<uint8_t[]> ring_;
  const uint64_t capacity_;
  const int policy_;
  AviFile* file_ = 0;
  ChunkTally* tally_ = 0;
  WriterRecords* records_ = 0;
  unsigned int videoStream_ = 0;
  std::thread thread_;
  bool running_ = false;  // producer's

  mutable std::mutex mutex_;
  std::condition_variable work_;  // the consumer waits here
  std::condition_variable room_;  // the producer waits here (room, or a record done)
  bool consumerWaiting_ = false;
  bool producerWaiting_ = false;
  uint64_t head_ = 0;
  uint64_t tail_ = 0;
  // Copies of tail_ and head_ that each side may read without the lock: a
  // stale value only ever shows less to do or less room.
  std::atomic<uint64_t> tailSeen_{0};
  std::atomic<uint64_t> headSeen_{0};
  uint64_t published_ = 0;  // records handed over
  uint64_t done_ = 0;       // records the consumer finished
  uint64_t queuedBytes_ = 0;
  uint64_t externalBytes_ = 0;
  uint64_t highWater_ = 0;
  int pendingError_ = ORVELLA_OK;
  int pendingWarning_ = ORVELLA_OK;
  char errorMessage_[256] = {0};
  int controlStatus_ = ORVELLA_OK;  // of the last flush or close
  char controlMessage_[256] = {0};

  // Producer's alone (atomics only for Progress from another thread).
  uint32_t heldDrops_ = 0;
  std::atomic<uint64_t> accepted_{0};
  std::atomic<uint64_t> droppedFull_{0};
};

}  // namespace orvella

#endif
