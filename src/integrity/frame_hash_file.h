// The frame checksum file of a capture, written while it is captured: the
// lines `ffmpeg -i capture.avi -map 0 -c copy -f framemd5` (or
// `-f framehash -hash sha256`) prints for the finished file, so that a
// diff against it shows only the software line.
//
// Each chunk is hashed once, in the packets a reader cuts it into, on the
// thread that hands it to the file (see ChunkObserver). Lines go out in the
// order that reader's muxer interleaves them: by time, the lower stream
// first at equal times, each line once every stream has one waiting or
// once the waiting ones span more than ten seconds; so at most ten seconds
// of lines wait in memory, and a killed capture's file holds the lines of
// the packets before them.
#ifndef ORVELLA_INTEGRITY_FRAME_HASH_FILE_H
#define ORVELLA_INTEGRITY_FRAME_HASH_FILE_H

#include <stdint.h>

#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "../platform/os.h"
#include "chunk_observer.h"
#include "digest.h"
#include "stream_traits.h"

namespace orvella {

class FrameHashFile : public ChunkObserver {
 public:
  // Creates (or truncates) path; null with *why set when it cannot.
  static std::unique_ptr<FrameHashFile> Create(const wchar_t* path, const StreamDescription& d,
                                               DigestKind kind, const char** why);
  ~FrameHashFile() override;

  void OnChunk(uint8_t stream, const void* data, uint32_t size) override;
  bool OnClose(bool closed) override;

 private:
  struct Line {
    int64_t dts;
    std::string text;
  };
  FrameHashFile(os::FileHandle file, std::vector<StreamTraits> traits,
                std::unique_ptr<Digest> digest, DigestKind kind);

  void Add(uint8_t stream, int64_t dts, int64_t duration, const uint8_t* data, uint32_t size);
  // The stream whose waiting line comes first; -1 when none waits.
  int Head() const;
  bool SpanPastLimit(int head) const;
  void Emit(int stream);
  void Flush();
  std::string HeaderText() const;

  os::FileHandle file_;
  std::vector<StreamTraits> traits_;
  std::vector<std::deque<Line>> waiting_;
  std::vector<int64_t> next_;     // the next packet's dts, per stream
  std::vector<bool> seen_;        // a chunk of the stream came
  std::unique_ptr<Digest> digest_;
  DigestKind kind_;
  std::string out_;               // lines going out with the next write
  bool headerWritten_ = false;
  bool failed_ = false;
};

}  // namespace orvella

#endif
