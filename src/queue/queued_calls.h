// The C interface's calls on a writer that has a queue, and the calls that
// set one up and report on it.
#ifndef ORVELLA_QUEUE_QUEUED_CALLS_H
#define ORVELLA_QUEUE_QUEUED_CALLS_H

#include <memory>

#include "../writer/c_handles.h"
#include "write_queue.h"

namespace orvella {

// The queue the writer asked for; null when its memory cannot be had.
std::unique_ptr<WriteQueue> MakeQueue(orvella_writer* w);
// After the file opened: its thread takes over w->file. On failure the file
// is closed and ORVELLA_ERR_OPEN returned.
int StartQueue(orvella_writer* w, std::unique_ptr<WriteQueue> queue);

// Their arguments checked as without a queue.
int QueuedWrite(orvella_writer* w, unsigned int stream, const void* data, orvella_u32 size,
                unsigned int flags, orvella_release_fn release, void* user);
int QueuedWriteDropped(orvella_writer* w, unsigned int stream, orvella_u32 count);
int QueuedFlush(orvella_writer* w);
int QueuedSetSync(orvella_writer* w);
// Drains, closes the file, ends the thread.
int CloseQueued(orvella_writer* w);

}  // namespace orvella

#endif
