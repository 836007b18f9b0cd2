/*
 * Cuts one run of video and audio chunks into numbered files at key frames, and can hold the
 * newest chunks in memory until a trigger. Write sends a chunk to Keep before the trigger and to
 * PipeVideo or PipeAudio after it; Start replays the kept chunks through the same two. Video
 * decides where a part ends, and audio follows by its position, counted in units from the start of
 * the recording. At most two parts take chunks at a time: current_, and previous_ while it waits
 * for audio up to its bound. Open comes before all of this, and Close writes what still waits.
 */
#include "recording.h"

#include <stdio.h>
#include <string.h>

#include <algorithm>
#include <new>

#include "part_names.h"

namespace orvella {
namespace {

const uint8_t kVideo = 255;  // timing_ of the video stream
// Past this much waiting audio PipeAudio gives up the coming cut and writes the audio out.
const uint64_t kMaxHeld = 32u << 20;
const uint64_t kDefaultPrerollBound = 64u << 20;
// Index bytes a chunk adds at close (idx1 and a standard index entry).
const uint64_t kIndexBytesPerChunk = 24;
// The bound of a part that is still current; OpenPart replaces it with the next part's start.
const uint64_t kNoBound = ~uint64_t(0);

}  // namespace

uint64_t MulDiv(uint64_t a, uint64_t b, uint64_t c) {
  // The 128-bit product by 32-bit halves, then a long division: 32-bit
  // builds have no wider integer.
  uint64_t a0 = a & 0xffffffffu, a1 = a >> 32, b0 = b & 0xffffffffu, b1 = b >> 32;
  uint64_t p00 = a0 * b0, p01 = a0 * b1, p10 = a1 * b0, p11 = a1 * b1;
  // Three terms below 2^32 each, so the sum cannot overflow; what it has above 32 bits is carried
  // into hi. With a and b both 2^32, p11 alone is 1, giving hi 1 and lo 0.
  uint64_t mid = (p00 >> 32) + (p01 & 0xffffffffu) + (p10 & 0xffffffffu);
  uint64_t lo = (p00 & 0xffffffffu) | (mid << 32);
  uint64_t hi = p11 + (p01 >> 32) + (p10 >> 32) + (mid >> 32);
  if (hi == 0) return lo / c;
  uint64_t q = 0, r = 0;
  // One bit of the product at a time, with r below c before each step. The shift can push r's top
  // bit out of 64 bits; top remembers it, and the subtraction then wraps round to the right
  // remainder.
  for (int i = 127; i >= 0; --i) {
    bool top = (r >> 63) != 0;
    uint64_t bit = i >= 64 ? (hi >> (i - 64)) & 1 : (lo >> i) & 1;
    r = (r << 1) | bit;
    q <<= 1;
    if (top || r >= c) {
      r -= c;
      q |= 1;
    }
  }
  return q;
}

Recording::Recording() {}

Recording::~Recording() {
  char ignored[256];
  // A failure to close is lost here; a host that wants to know calls Close itself. desc_ goes
  // last, after the parts opened with it.
  if (open_) Close(ignored);
  delete desc_;
}

// A dropped frame has no picture for a part to begin with. A description with a nonzero imageSize
// makes every other frame a key frame, whatever its flags say.
bool Recording::IsKey(unsigned flags, bool dropped) const {
  if (dropped) return false;
  if (desc_->d.video.imageSize() != 0) return true;
  return (flags & ORVELLA_FLAG_DELTA) == 0;
}

// Counts a chunk in the same unit that rate_ counts per second: PCM sample frames, a fixed number
// of samples per chunk, or plain bytes. A PCM chunk of 4096 bytes with a block of 4 is 1024 units.
uint64_t Recording::Units(uint8_t s, uint32_t size) const {
  switch (timing_[s]) {
    case uint8_t(AudioTiming::kPcm):
      return size / block_[s];
    case uint8_t(AudioTiming::kFrames):
      return frameSamples_[s];
    default:
      return size;
  }
}

// Worked out from the frame number each time, so rounding never adds up. At 30000/1001 frames and
// 48000 units a second, frame 30 falls on unit 48048.
uint64_t Recording::UnitAt(uint8_t s, uint64_t frame) const {
  return MulDiv(frame, uint64_t(desc_->d.rateDen) * rate_[s], desc_->d.rateNum);
}

bool Recording::Splittable(uint8_t s) const { return timing_[s] == uint8_t(AudioTiming::kPcm); }

// The reverse of Units for PCM; callers ask Splittable first.
uint32_t Recording::BytesOf(uint8_t s, uint64_t units) const {
  return static_cast<uint32_t>(units * block_[s]);
}

// The size the part would have if closed now, as far as its index can be foreseen: the index bytes
// are not in the write position yet.
uint64_t Recording::PartBytes(const Part& p) const {
  if (!p.w->file) return 0;
  return p.w->file->writePosition() + p.chunks * kIndexBytesPerChunk;
}

// Checks the description, turns the time settings into frames and resets the state of any earlier
// recording. With a pre-roll no file is opened here, so a path that cannot be opened shows only
// when the trigger takes effect.
int Recording::Open(const char* path, const orvella_desc* desc, bool sync, char (&message)[256]) {
  if (open_) Close(message);
  const StreamDescription& d = desc->d;
  if (!d.hasVideo)
    return Refuse(message, ORVELLA_ERR_UNSUPPORTED, "parts and pre-roll need a video stream");
  if (split && !namer && !ValidPartPattern(path))
    return Refuse(message, ORVELLA_ERR_INVALID_ARG,
                  "the path needs one %d (or %03d, ...) for the part's number");
  delete desc_;
  // Cleared before the new, so that if it throws the destructor does not delete the old
  // description twice.
  desc_ = 0;
  desc_ = new orvella_desc();
  // A copy of our own, since later parts are opened with it long after the host's call has
  // returned.
  desc_->d = d;
  desc_->message[0] = 0;
  if (!desc_->metadata.CopyFrom(desc->metadata))
    return Refuse(message, ORVELLA_ERR_OPEN, "memory ran out copying the metadata");
  streams_ = StreamCount(d);
  timing_.assign(streams_, kVideo);
  rate_.assign(streams_, 0);
  block_.assign(streams_, 0);
  frameSamples_.assign(streams_, 0);
  for (uint8_t s = 1; s < streams_; ++s) {
    const AudioDescription& a = AudioOf(d, s);
    timing_[s] = uint8_t(a.timing());
    block_[s] = a.blockAlign();
    frameSamples_[s] = a.frameSamples;
    // Bytes per second for kBlocks and samples per second for the rest, to match Units.
    rate_[s] = a.timing() == AudioTiming::kBlocks ? a.avgBytesPerSec() : a.samplesPerSec();
    if (rate_[s] == 0 || (a.timing() == AudioTiming::kPcm && block_[s] == 0))
      return Refuse(message, ORVELLA_ERR_UNSUPPORTED,
                    "an audio stream without a rate cannot be placed in time");
  }
  uint64_t perSecond = uint64_t(d.rateDen) * 1000;
  // Rounded up, so a part is not cut short of maxMs. 1000 ms at 30000/1001 gives 29 frames, which
  // last only 967 ms, so it becomes 30. At least 1, because 0 means no limit.
  maxFrames_ = maxMs ? std::max<uint64_t>(1, MulDiv(maxMs, d.rateNum, perSecond)) : 0;
  if (maxFrames_ && MulDiv(maxFrames_, perSecond, d.rateNum) < maxMs) ++maxFrames_;
  prerollFrames_ = prerollMs ? MulDiv(prerollMs, d.rateNum, perSecond) : 0;
  if (prerollFrames_ && MulDiv(prerollFrames_, perSecond, d.rateNum) < prerollMs) ++prerollFrames_;
  closer_.reset(new PartCloser());
  pattern_ = path;
  sync_ = sync;
  nextNumber_ = 0;
  lastName_.clear();
  lastFirstFrame_ = 0;
  framesIn_ = framesPiped_ = 0;
  unitsIn_.assign(streams_, 0);
  pipedEnd_.assign(streams_, 0);
  armed_ = false;
  noCutBefore_ = 0;
  sinceKey_ = largestGroup_ = 0;
  held_.clear();
  heldBytes_ = 0;
  preroll_.clear();
  keys_.clear();
  prerollBytes_ = prerollPeak_ = 0;
  triggerPending_ = false;
  // The pre-roll has to begin with a key frame.
  needKey_ = true;
  openStatus_ = ORVELLA_OK;
  triggered_ = prerollMs == 0;
  open_ = true;
  if (!triggered_) return ORVELLA_OK;
  int rc = OpenPart(0, message);
  if (rc != ORVELLA_OK) open_ = false;
  return rc;
}

// Opens the next part and makes it current. Until the file is open only openStatus_ and message
// change, so after a failure the current part can go on. previous_ must be empty when there is a
// current part, since that part moves into its place.
int Recording::OpenPart(uint64_t firstFrame, char (&message)[256]) {
  std::string name;
  if (namer) {
    char buffer[1024];
    buffer[0] = 0;
    if (namer(namerUser, nextNumber_, buffer, sizeof buffer) != 0)
      return openStatus_ = Refuse(message, ORVELLA_ERR_OPEN, "the namer gave no name for the part");
    buffer[sizeof buffer - 1] = 0;
    name = buffer;
  } else {
    name = split ? PartName(pattern_, nextNumber_) : pattern_;
  }
  // Everything that can run out of memory comes before the file exists.
  std::unique_ptr<Part> p(new Part());
  p->start.assign(streams_, 0);
  p->bound.assign(streams_, kNoBound);
  p->end.assign(streams_, 0);
  p->name = name;
  // Copied now so that lastName_ can be set by a swap, which cannot fail, once the file is open.
  std::string last = name;
  orvella_writer* w = 0;
  int rc = orvella_writer_create(&w);
  if (rc != ORVELLA_OK) return openStatus_ = rc;
  w->sync = sync_;
  rc = orvella_open(w, name.c_str(), desc_);
  if (rc != ORVELLA_OK) {
    // The reason is in the writer's own message, so it is copied out before the release.
    snprintf(message, sizeof message, "part %u (%.100s): %.120s", nextNumber_, name.c_str(),
             w->message);
    orvella_writer_release(w);
    return openStatus_ = rc;
  }
  p->w = w;
  p->number = nextNumber_;
  p->firstFrame = firstFrame;
  // end begins at start, so a stream that brings no audio still counts as written up to the part's
  // first frame.
  for (uint8_t s = 1; s < streams_; ++s) p->start[s] = p->end[s] = UnitAt(s, firstFrame);
  if (current_) {
    previous_ = std::move(current_);
    // The old part ends on the very units where the new one starts, so no audio is lost or written
    // twice.
    previous_->bound = p->start;
  }
  lastName_.swap(last);
  lastFirstFrame_ = firstFrame;
  current_ = std::move(p);
  ++nextNumber_;
  sinceKey_ = 0;
  // Without audio streams, or with all audio already up to the bound, the old part is finished
  // right away.
  if (previous_ && PreviousComplete()) FinishPrevious();
  // Last, so that the host sees the new part as the current one.
  if (callback) {
    orvella_part_info info;
    Status(&info);
    callback(callbackUser, &info);
  }
  return ORVELLA_OK;
}

bool Recording::PreviousComplete() const {
  for (uint8_t s = 1; s < streams_; ++s)
    if (previous_->end[s] < previous_->bound[s]) return false;
  return true;
}

// The writer belongs to the closer from here on; Part has no destructor that would release it.
void Recording::FinishPrevious() {
  closer_->Hand(previous_->w);
  previous_.reset();
}

// Turns a file limit into a cut instead of a warning to the host. From the older part the limit
// needs no action, as its successor is already open.
int Recording::Status(orvella_writer* w, int status, char (&message)[256]) {
  if (status == ORVELLA_WARN_FS_LIMIT || status == ORVELLA_WARN_AVI1_LIMIT) {
    // The recording goes on in a new part at the next key frame it can.
    if (current_ && w == current_->w) armed_ = true;
    return ORVELLA_OK;
  }
  if (status != ORVELLA_OK && !ORVELLA_IS_WARNING(status))
    snprintf(message, sizeof message, "%s", w->message);
  return status;
}

// Decides first whether this frame begins a new part, then writes it to whichever part is current,
// then lets waiting audio follow.
int Recording::PipeVideo(const void* data, uint32_t size, unsigned flags, bool dropped,
                         char (&message)[256]) {
  if (!current_) return Refuse(message, ORVELLA_ERR_NOT_OPEN, "no part is open");
  uint64_t frame = framesPiped_;
  bool key = IsKey(flags, dropped);
  // Due only permits a cut; the key frame makes it. With maxFrames_ 30 and a key frame every 12,
  // the part that began at 0 ends at frame 36.
  bool due = armed_ || (maxFrames_ && frame >= current_->firstFrame + maxFrames_);
  if (key && due && previous_ && frame > current_->firstFrame && frame >= noCutBefore_) {
    // A whole part later the older part still waits for audio: a stream
    // has stopped or lags by more than a part. It is closed now; whatever
    // of that audio still comes goes into this part rather than being lost.
    for (uint8_t s = 1; s < streams_; ++s)
      current_->start[s] = std::min(current_->start[s], previous_->end[s]);
    // After the starts are lowered, as they need previous_->end. It also empties previous_, so the
    // cut below can happen in this same call.
    FinishPrevious();
  }
  if (key && due && !previous_ && frame > current_->firstFrame && frame >= noCutBefore_) {
    // A part ends only where no audio past this frame's time has gone into it.
    bool possible = true;
    // With audio written to unit 48100 and this frame at 48048, the cut is passed over and tried
    // again at the next key frame.
    for (uint8_t s = 1; s < streams_; ++s)
      if (current_->end[s] > UnitAt(s, frame)) possible = false;
    // A part that fails to open does not fail the frame, which goes into the current part;
    // openStatus_ tells the host.
    if (possible) {
      if (OpenPart(frame, message) == ORVELLA_OK)
        armed_ = false;
      else  // not at every frame: a second of frames later
        noCutBefore_ = frame + std::max<uint64_t>(1, desc_->d.rateNum / desc_->d.rateDen);
    }
  }
  if (key) {
    largestGroup_ = std::max(largestGroup_, sinceKey_);
    sinceKey_ = 0;
  }
  int rc = dropped ? orvella_write_dropped(current_->w, 0, 1)
                   : orvella_write(current_->w, 0, data, size, flags);
  rc = Status(current_->w, rc, message);
  if (rc != ORVELLA_OK && !ORVELLA_IS_WARNING(rc)) return rc;
  ++current_->chunks;
  sinceKey_ += size + kIndexBytesPerChunk + 8;
  ++framesPiped_;
  // Before ReleaseHeld, which measures the waiting audio against these ends.
  for (uint8_t s = 1; s < streams_; ++s) pipedEnd_[s] = UnitAt(s, framesPiped_);
  // Leaves room for one more group of pictures, guessed from the largest so far, because the part
  // can end only at a key frame. With a bound of 100 MB, 93 MB written and a group of 8 MB, the
  // cut is armed now.
  if (maxBytes && PartBytes(*current_) + std::max(largestGroup_, sinceKey_) >= maxBytes)
    armed_ = true;
  int released = ReleaseHeld(false, message);
  return released != ORVELLA_OK && !ORVELLA_IS_WARNING(released) ? released : rc;
}

bool Recording::CutNear() const {
  // A frame early, so that audio written ahead of the cut's frame waits.
  return armed_ || (maxFrames_ && framesPiped_ + 1 >= current_->firstFrame + maxFrames_);
}

// u0 is the unit of the first byte in data. end moves only when the write went through, since cuts
// and PreviousComplete rely on it.
int Recording::PutAudio(Part& p, uint8_t s, uint64_t u0, const uint8_t* data, uint32_t size,
                        char (&message)[256]) {
  int rc = Status(p.w, orvella_write(p.w, s, data, size, 0), message);
  if (rc != ORVELLA_OK && !ORVELLA_IS_WARNING(rc)) return rc;
  p.end[s] = u0 + Units(s, size);
  ++p.chunks;
  if (&p == current_.get()) sinceKey_ += size + kIndexBytesPerChunk + 8;
  return rc;
}

// Gives the older part its share up to its bound, cuts off what lies before the current part's
// start, then holds or writes the rest.
int Recording::PipeAudio(uint8_t s, uint64_t u0, const uint8_t* data, uint32_t size,
                         char (&message)[256]) {
  uint64_t u1 = u0 + Units(s, size);
  int rc = ORVELLA_OK;
  if (previous_ && u0 < previous_->bound[s]) {
    uint64_t b = previous_->bound[s];
    // A chunk that cannot be split goes whole to the part in which it begins, even past the bound.
    if (u1 <= b || !Splittable(s)) {
      rc = PutAudio(*previous_, s, u0, data, size, message);
      if (PreviousComplete()) FinishPrevious();
      return rc;
    }
    // With the bound at 48048, a chunk of units 48000 to 49000 and a block of 4, 192 bytes end the
    // older part and 3808 go on to the current one.
    uint32_t n = BytesOf(s, b - u0);
    rc = PutAudio(*previous_, s, u0, data, n, message);
    if (rc != ORVELLA_OK && !ORVELLA_IS_WARNING(rc)) return rc;
    if (PreviousComplete()) FinishPrevious();
    data += n;
    size -= n;
    u0 = b;
  }
  if (!current_) return Refuse(message, ORVELLA_ERR_NOT_OPEN, "no part is open");
  uint64_t start = current_->start[s];
  if (u1 <= start) return rc;  // before the recording's first frame
  if (u0 < start) {
    // Half a compressed chunk is of no use, so one that straddles the start is left out.
    if (!Splittable(s)) return rc;
    uint32_t n = BytesOf(s, start - u0);
    data += n;
    size -= n;
    u0 = start;
  }
  // Written now, this chunk would end past the video and could forbid the cut at the next frame.
  // It counts as accepted, and its position is kept because the front may have been trimmed off.
  if (CutNear() && !previous_ && u1 > pipedEnd_[s] && holding_) {
    if (heldBytes_ + size <= kMaxHeld) {
      Kept k;
      k.stream = s;
      k.dropped = false;
      k.flags = 0;
      k.position = u0;
      k.data.assign(data, data + size);
      held_.push_back(std::move(k));
      heldBytes_ += size;
      return rc;
    }
    // Too far ahead to wait: what waits goes in first, and this part ends
    // at a later key frame.
    int released = ReleaseHeld(true, message);
    if (released != ORVELLA_OK && !ORVELLA_IS_WARNING(released)) return released;
  }
  int put = PutAudio(*current_, s, u0, data, size, message);
  return put != ORVELLA_OK ? put : rc;
}

int Recording::ReleaseHeld(bool all, char (&message)[256]) {
  if (held_.empty()) return ORVELLA_OK;
  std::deque<Kept> waiting;
  // Emptied first, because PipeAudio may put a chunk back into held_ while this loop runs.
  waiting.swap(held_);
  heldBytes_ = 0;
  bool was = holding_;
  // Keeps PipeAudio from holding the same chunks again.
  if (all) holding_ = false;
  int first = ORVELLA_OK;
  for (Kept& k : waiting) {
    int rc = PipeAudio(k.stream, k.position, k.data.data(), uint32_t(k.data.size()), message);
    // The loop goes on after an error so that later chunks still get their turn; the first error
    // is the one returned.
    if (first == ORVELLA_OK && rc != ORVELLA_OK && !ORVELLA_IS_WARNING(rc)) first = rc;
  }
  holding_ = was;
  return first;
}

int Recording::Write(unsigned stream, const void* data, uint32_t size, unsigned flags,
                     char (&message)[256]) {
  if (!open_) return Refuse(message, ORVELLA_ERR_NOT_OPEN, "no file is open");
  if (stream >= streams_ || !data || size == 0 || (flags & ~unsigned(ORVELLA_FLAG_DELTA)) != 0)
    return Refuse(message, ORVELLA_ERR_INVALID_ARG,
                  "no such stream, no data, an empty chunk or unknown flags");
  uint8_t s = static_cast<uint8_t>(stream);
  // A partial sample frame would be lost in Units' division and shift all later audio.
  if (s != 0 && Splittable(s) && size % block_[s] != 0)
    return Refuse(message, ORVELLA_ERR_INVALID_ARG,
                  "a PCM chunk of a recording in parts holds whole sample frames");
  if (!triggered_)
    return Keep(s, false, s == 0 ? flags : 0, s == 0 ? framesIn_ : unitsIn_[s], data, size,
                message);
  if (s == 0) {
    int rc = PipeVideo(data, size, flags, false, message);
    framesIn_ = framesPiped_;
    return rc;
  }
  int rc = PipeAudio(s, unitsIn_[s], static_cast<const uint8_t*>(data), size, message);
  // A chunk that failed is not counted, so the next one takes its place in time.
  if (rc == ORVELLA_OK || ORVELLA_IS_WARNING(rc)) unitsIn_[s] += Units(s, size);
  return rc;
}

int Recording::WriteDropped(unsigned stream, uint32_t count, uint32_t* written,
                            char (&message)[256]) {
  if (!open_) return Refuse(message, ORVELLA_ERR_NOT_OPEN, "no file is open");
  if (count == 0 || stream != 0)
    return Refuse(message, ORVELLA_ERR_INVALID_ARG,
                  "dropped frames are counted on the video stream, one or more");
  static const uint8_t kNothing = 0;
  // One at a time, so that each dropped frame moves the video's time on and lets waiting audio
  // follow.
  for (uint32_t i = 0; i < count; ++i) {
    int rc = triggered_ ? PipeVideo(&kNothing, 0, ORVELLA_FLAG_DELTA, true, message)
                        : Keep(0, true, ORVELLA_FLAG_DELTA, framesIn_, &kNothing, 0, message);
    if (triggered_) framesIn_ = framesPiped_;
    if (rc != ORVELLA_OK && !ORVELLA_IS_WARNING(rc)) return rc;
    *written = i + 1;
    if (rc != ORVELLA_OK) return rc;
  }
  return ORVELLA_OK;
}

// ---- Pre-roll ----------------------------------------------------------

int Recording::Keep(uint8_t s, bool dropped, unsigned flags, uint64_t position, const void* data,
                    uint32_t size, char (&message)[256]) {
  bool video = s == 0;
  if (video) {
    bool key = IsKey(flags, dropped);
    // Counted even when the frame is thrown away, so positions stay true to the host's time.
    ++framesIn_;
    // A delta frame without its key frame cannot be decoded. Evict still runs, to let go of audio
    // the video has passed.
    if (needKey_ && !key) {
      Evict();
      return ORVELLA_OK;
    }
    needKey_ = false;
  } else {
    unitsIn_[s] += Units(s, size);
  }
  Kept k;
  k.stream = s;
  k.dropped = dropped;
  k.flags = flags;
  k.position = position;
  if (!dropped)
    k.data.assign(static_cast<const uint8_t*>(data), static_cast<const uint8_t*>(data) + size);
  prerollBytes_ += Cost(k);
  preroll_.push_back(std::move(k));
  if (video && IsKey(flags, dropped)) {
    keys_.push_back(position);
    // The trigger came while no key frame was kept; this one is already in preroll_, so Start
    // writes it first.
    if (triggerPending_) return Start(message);
  }
  Evict();
  return ORVELLA_OK;
}

void Recording::DropBefore(uint64_t frame) {
  std::vector<uint64_t> at(streams_, 0);
  for (uint8_t s = 1; s < streams_; ++s) at[s] = UnitAt(s, frame);
  uint64_t bytes = 0;
  auto gone = [&](const Kept& k) {
    // Audio that reaches past the frame's time stays whole; PipeAudio trims or drops it against
    // the part's start.
    bool drop = k.stream == 0
                    ? k.position < frame
                    : k.position + Units(k.stream, uint32_t(k.data.size())) <= at[k.stream];
    if (!drop) bytes += Cost(k);
    return drop;
  };
  preroll_.erase(std::remove_if(preroll_.begin(), preroll_.end(), gone), preroll_.end());
  prerollBytes_ = bytes;
}

void Recording::Evict() {
  uint64_t bound = prerollBound ? prerollBound : kDefaultPrerollBound;
  if (keys_.empty()) {
    // Nothing before a key frame still to come can be of use.
    DropBefore(framesIn_);
  } else {
    bool moved = false;
    // The oldest group goes only when the next key frame alone reaches back far enough. With
    // prerollFrames_ 60, keys at 0, 30 and 60 and 90 frames in, 0 goes and 30 stays, since 60 + 60
    // is past 90.
    while (keys_.size() >= 2 && keys_[1] + prerollFrames_ <= framesIn_) {
      keys_.pop_front();
      moved = true;
    }
    if (moved) DropBefore(keys_.front());
  }
  // The byte bound wins over the time asked for: whole groups go from the front even if less than
  // prerollMs is left.
  while (prerollBytes_ > bound) {
    if (keys_.size() >= 2) {
      keys_.pop_front();
      DropBefore(keys_.front());
      continue;
    }
    // One group of pictures larger than the bound: start again at the next
    // key frame.
    preroll_.clear();
    keys_.clear();
    prerollBytes_ = 0;
    needKey_ = true;
  }
  prerollPeak_ = std::max(prerollPeak_, prerollBytes_);
}

// Needs at least one key frame in keys_. The first part begins at that frame's own number, not at
// 0, so frames and audio units keep the host's count.
int Recording::Start(char (&message)[256]) {
  uint64_t first = keys_.front();
  framesPiped_ = first;
  for (uint8_t s = 1; s < streams_; ++s) pipedEnd_[s] = UnitAt(s, first);
  int rc = OpenPart(first, message);
  if (rc != ORVELLA_OK) {
    // The kept chunks are untouched, so the host can trigger again.
    triggerPending_ = false;
    return rc;
  }
  triggered_ = true;
  triggerPending_ = false;
  std::deque<Kept> kept;
  kept.swap(preroll_);
  keys_.clear();
  prerollBytes_ = 0;
  int status = ORVELLA_OK;
  for (Kept& k : kept) {
    int put;
    if (k.stream == 0) {
      if (k.position < first) continue;
      put = PipeVideo(k.data.data(), uint32_t(k.data.size()), k.flags, k.dropped, message);
    } else {
      put = PipeAudio(k.stream, k.position, k.data.data(), uint32_t(k.data.size()), message);
    }
    if (status == ORVELLA_OK && put != ORVELLA_OK && !ORVELLA_IS_WARNING(put)) status = put;
    k.data.clear();
    // Gives memory back chunk by chunk while the replay runs, not all at its end.
    k.data.shrink_to_fit();
  }
  return status;
}

int Recording::Trigger(char (&message)[256]) {
  if (!open_) return Refuse(message, ORVELLA_ERR_NOT_OPEN, "no file is open");
  if (prerollMs == 0 || triggered_ || triggerPending_)
    return Refuse(message, ORVELLA_ERR_STATE, "no pre-roll waits for a trigger");
  // Success here does not mean a file is open: Start runs within the write of the next key frame,
  // and its errors come out there.
  if (keys_.empty()) {
    triggerPending_ = true;
    return ORVELLA_OK;
  }
  return Start(message);
}

// ---- The whole recording ------------------------------------------------

int Recording::Flush(char (&message)[256]) {
  if (!open_) return Refuse(message, ORVELLA_ERR_NOT_OPEN, "no file is open");
  // Reaches only what the parts have been given; held audio and the pre-roll stay in memory.
  for (Part* p : {previous_.get(), current_.get()}) {
    if (!p) continue;
    int rc = orvella_flush(p->w);
    if (rc != ORVELLA_OK) return Refuse(message, rc, p->w->message);
  }
  return ORVELLA_OK;
}

void Recording::SetSync(bool sync) {
  // For parts still to be opened; the loop tells those already open.
  sync_ = sync;
  for (Part* p : {previous_.get(), current_.get()})
    if (p) orvella_set_durability(p->w, sync ? ORVELLA_DURABLE_SYNC : ORVELLA_DURABLE_CACHE);
}

int Recording::Close(char (&message)[256]) {
  if (!open_) return Refuse(message, ORVELLA_ERR_NOT_OPEN, "no file is open");
  // First, while there is still a part for the waiting audio to go into.
  int status = ReleaseHeld(true, message);
  if (status != ORVELLA_OK && !ORVELLA_IS_WARNING(status))
    status = ORVELLA_ERR_CLOSE;
  else
    status = ORVELLA_OK;
  // An older part still waiting for audio is finished like any other.
  if (previous_) FinishPrevious();
  for (std::unique_ptr<Part>* p : {&current_}) {
    if (!*p) continue;
    // The last part is closed in this call, not handed to the closer, so its own message can reach
    // the host.
    int rc = orvella_close((*p)->w);
    if (rc != ORVELLA_OK) {
      snprintf(message, sizeof message, "part %u (%.100s): %.120s", (*p)->number,
               (*p)->name.c_str(), (*p)->w->message);
      status = ORVELLA_ERR_CLOSE;
    }
    orvella_writer_release((*p)->w);
    p->reset();
  }
  closer_->Drain();
  // An earlier failure keeps its message. Either way the recording ends up closed, and a pre-roll
  // that was never triggered is dropped without a file.
  if (closer_->firstFailure() != ORVELLA_OK && status == ORVELLA_OK)
    status = Refuse(message, ORVELLA_ERR_CLOSE,
                    "a finished part could not be closed; it can be recovered");
  preroll_.clear();
  keys_.clear();
  prerollBytes_ = 0;
  open_ = false;
  return status;
}

void Recording::Status(orvella_part_info* info) {
  memset(info, 0, sizeof *info);
  info->open = current_ ? 1 : 0;
  // The newest part opened; with lastName_ and lastFirstFrame_ it outlives Close.
  info->part = nextNumber_ ? nextNumber_ - 1 : 0;
  info->first_frame = lastFirstFrame_;
  snprintf(info->name, sizeof info->name, "%s", lastName_.c_str());
  info->parts_closed = closer_ ? closer_->closed() : 0;
  info->close_status = closer_ ? closer_->firstFailure() : ORVELLA_OK;
  info->open_status = openStatus_;
  info->triggered = triggered_ ? 1 : 0;
  info->preroll_bytes = prerollBytes_;
  info->preroll_peak = prerollPeak_;
  info->held_bytes = heldBytes_;
}

Recording* RecordingOf(orvella_writer* w) {
  if (!w->parts) w->parts = new (std::nothrow) Recording();
  return w->parts;
}

void DeleteRecording(orvella_writer* w) {
  // The destructor closes a recording that is still open.
  delete w->parts;
  w->parts = 0;
}

}  // namespace orvella
