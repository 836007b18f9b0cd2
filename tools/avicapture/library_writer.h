// The library as avicapture writes through it. The media types and PCM
// formats that the C++ interface has always taken go through that
// interface, so their files stay byte for byte what they were; the new
// formats, metadata and dropped frames (which only the C interface has) go
// through the C interface.
#ifndef AVICAPTURE_LIBRARY_WRITER_H
#define AVICAPTURE_LIBRARY_WRITER_H

#include <stdint.h>

#include <memory>
#include <string>

#include "orvella.h"
#include "orvella_c.h"

namespace avicapture {

class LibraryWriter {
 public:
  virtual ~LibraryWriter() {}
  // The result codes of both interfaces: 0 written, 2 to 4 written with a
  // warning, anything else not written.
  virtual unsigned Write(const void* data, uint32_t size, unsigned stream, unsigned flags) = 0;
  virtual unsigned WriteDropped(uint32_t count) = 0;
  virtual bool Close() = 0;
  // Why the last call failed, in words; "" when the interface does not say.
  virtual std::string Message() const = 0;
  // With a queue: the most data bytes that ever waited in it.
  virtual uint64_t QueueHighWater() const { return 0; }
  // A recording in parts: how many parts it made; 0 for one file.
  virtual unsigned Parts() const { return 0; }
};

// Creates path with the stream description; null with *error set when the
// file could not be created.
std::unique_ptr<LibraryWriter> OpenCpp(const Orvella::Param& param, const std::string& path,
                                       bool sync, std::string* error);
// hashes: the frame checksum file (ORVELLA_HASH_* hashKind); empty for none.
std::unique_ptr<LibraryWriter> OpenC(const orvella_desc* desc, const std::string& path,
                                     bool sync, const std::string& hashes, int hashKind,
                                     const std::string& log, std::string* error,
                                     uint64_t queueBytes = 0, int queuePolicy = ORVELLA_QUEUE_WAIT);
// A recording in parts named by the pattern path (one %d); each new part
// is told on standard error unless quiet.
std::unique_ptr<LibraryWriter> OpenParts(const orvella_desc* desc, const std::string& path,
                                         bool sync, uint64_t bytes, uint64_t ms, bool quiet,
                                         std::string* error);

}  // namespace avicapture

#endif
