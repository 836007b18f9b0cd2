// A recording of the C interface as parts, each a complete capture file
// opened through the C writer, and the pre-roll kept in memory before the
// host triggers the recording.
#ifndef ORVELLA_PARTS_RECORDING_H
#define ORVELLA_PARTS_RECORDING_H

#include <stdint.h>

#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "../writer/c_handles.h"
#include "part_closer.h"

namespace orvella {

// floor(a * b / c), exact while the result fits 64 bits; c > 0.
uint64_t MulDiv(uint64_t a, uint64_t b, uint64_t c);

class Recording {
 public:
  Recording();
  ~Recording();

  // Settings, before Open.
  uint64_t maxBytes = 0, maxMs = 0;
  bool split = false;
  orvella_part_namer namer = 0;
  void* namerUser = 0;
  orvella_part_callback callback = 0;
  void* callbackUser = 0;
  uint32_t prerollMs = 0;
  uint64_t prerollBound = 0;

  bool isOpen() const { return open_; }
  // Status codes of the C interface; the reason goes to message.
  int Open(const char* path, const orvella_desc* desc, bool sync, char (&message)[256]);
  int Write(unsigned stream, const void* data, uint32_t size, unsigned flags, char (&message)[256]);
  // Ends at the first warning, as a single file's run does; *written counts
  // the frames written.
  int WriteDropped(unsigned stream, uint32_t count, uint32_t* written, char (&message)[256]);
  int Trigger(char (&message)[256]);
  int Flush(char (&message)[256]);
  void SetSync(bool sync);
  int Close(char (&message)[256]);
  void Status(orvella_part_info* info);

 private:
  Recording(const Recording&);
  Recording& operator=(const Recording&);

  struct Part {
    orvella_writer* w = 0;
    unsigned number = 0;
    uint64_t firstFrame = 0;
    std::string name;
    std::vector<uint64_t> start;  // per stream: the first audio unit it holds
    std::vector<uint64_t> bound;  // per stream, once finished: units below it
    std::vector<uint64_t> end;    // per stream: past the last unit written
    uint64_t chunks = 0;
  };
  // A chunk kept in memory: pre-roll, or audio that waits for a cut.
  struct Kept {
    uint8_t stream;
    bool dropped;
    unsigned flags;
    uint64_t position;  // video: the frame; audio: the first unit
    std::vector<uint8_t> data;
  };

  bool IsKey(unsigned flags, bool dropped) const;
  uint64_t Units(uint8_t stream, uint32_t size) const;
  // The audio unit of stream at the time of video frame `frame`.
  uint64_t UnitAt(uint8_t stream, uint64_t frame) const;
  bool Splittable(uint8_t stream) const;
  uint32_t BytesOf(uint8_t stream, uint64_t units) const;

  int OpenPart(uint64_t firstFrame, char (&message)[256]);
  void FinishPrevious();
  bool PreviousComplete() const;
  uint64_t PartBytes(const Part& p) const;

  // The chunks in their order, as the parts get them.
  int PipeVideo(const void* data, uint32_t size, unsigned flags, bool dropped,
                char (&message)[256]);
  int PipeAudio(uint8_t stream, uint64_t u0, const uint8_t* data, uint32_t size,
                char (&message)[256]);
  int PutAudio(Part& p, uint8_t stream, uint64_t u0, const uint8_t* data, uint32_t size,
               char (&message)[256]);
  // Audio ahead of the video waits: a part may end at the next frame.
  bool CutNear() const;
  int ReleaseHeld(bool all, char (&message)[256]);
  int Status(orvella_writer* w, int status, char (&message)[256]);

  // Pre-roll.
  int Keep(uint8_t stream, bool dropped, unsigned flags, uint64_t position, const void* data,
           uint32_t size, char (&message)[256]);
  void DropBefore(uint64_t frame);
  void Evict();
  int Start(char (&message)[256]);
  static uint64_t Cost(const Kept& k) { return k.data.size() + sizeof(Kept) + 16; }

  orvella_desc* desc_ = 0;
  std::string pattern_;
  bool sync_ = false;
  bool open_ = false;
  uint8_t streams_ = 0;
  std::vector<uint8_t> timing_;  // per stream: AudioTiming, or 255 for video
  std::vector<uint32_t> rate_, block_, frameSamples_;
  uint64_t maxFrames_ = 0;

  std::unique_ptr<Part> current_, previous_;
  unsigned nextNumber_ = 0;
  std::string lastName_;  // the newest part's, kept after close
  uint64_t lastFirstFrame_ = 0;
  std::unique_ptr<PartCloser> closer_;

  uint64_t framesIn_ = 0;           // video frames the host wrote
  std::vector<uint64_t> unitsIn_;   // audio units the host wrote, per stream
  uint64_t framesPiped_ = 0;        // video frames handed to parts
  std::vector<uint64_t> pipedEnd_;  // per stream: UnitAt(framesPiped_)
  bool armed_ = false;        // by size or a file limit: the next possible key frame begins a part
  uint64_t noCutBefore_ = 0;  // after a part failed to open
  uint64_t sinceKey_ = 0, largestGroup_ = 0;  // bytes of groups of pictures
  bool holding_ = true;                       // off while held audio is let go at once
  std::deque<Kept> held_;
  uint64_t heldBytes_ = 0;

  bool triggered_ = false, triggerPending_ = false, needKey_ = false;
  std::deque<Kept> preroll_;
  std::deque<uint64_t> keys_;  // the key frames in preroll_
  uint64_t prerollFrames_ = 0, prerollBytes_ = 0, prerollPeak_ = 0;
  int openStatus_ = ORVELLA_OK;
};

// The entry points' bodies for a writer whose parts is set.
Recording* RecordingOf(orvella_writer* w);  // made when missing; null without memory
void DeleteRecording(orvella_writer* w);

}  // namespace orvella

#endif
