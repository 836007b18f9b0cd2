// Closes the finished parts of a recording off the thread that writes.
#ifndef ORVELLA_PARTS_PART_CLOSER_H
#define ORVELLA_PARTS_PART_CLOSER_H

#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

#include "../../include/orvella_c.h"

namespace orvella {

// Contract. The thread that writes hands a finished part's writer over with
// Hand() and never touches it again: from then on the closer owns it. The
// closer's thread (started at the first Hand, so a recording of one part
// has none) closes and releases the parts one at a time, in the order
// handed. Hand() takes the lock only to queue a pointer: it waits for no
// close. Should the thread or the queue's memory be missing, the part is
// closed on the caller's thread instead (the cost of a close: its indexes
// and headers written). Drain() waits until every part handed is closed;
// the destructor drains and joins. Counts may be read from any thread.
// A queue of writes placed in front of the writer later hands parts here
// the same way, from its own thread.
class PartCloser {
 public:
  PartCloser() {}
  ~PartCloser();

  void Hand(orvella_writer* finished);
  void Drain();
  unsigned closed();
  // The first failed close, ORVELLA_OK when none.
  int firstFailure();

 private:
  PartCloser(const PartCloser&);
  PartCloser& operator=(const PartCloser&);

  void Run();
  void CloseOne(orvella_writer* w);  // with the lock not held

  std::mutex lock_;
  std::condition_variable work_;  // a part queued, or stopping
  std::condition_variable idle_;  // the queue emptied and no close running
  std::deque<orvella_writer*> queue_;
  std::thread thread_;
  bool started_ = false;
  bool stopping_ = false;
  bool busy_ = false;
  unsigned closed_ = 0;
  int failure_ = ORVELLA_OK;
};

}  // namespace orvella

#endif
