// avicapture: writes a capture file through the Orvella library's C
// interface from the built-in test pattern, raw frames or compressed
// streams, the way a capture program does.
#include <errno.h>
#include <stdint.h>
#include <stdio.h>
#include <string.h>
#include <sys/stat.h>

#include <chrono>
#include <deque>
#include <filesystem>
#include <memory>
#include <new>
#include <string>
#include <thread>
#include <vector>

#include "ac3_splitter.h"
#include "annexb_splitter.h"
#include "jpeg_splitter.h"
#include "dv_subcode.h"
#include "library_writer.h"
#include "mpeg_audio_splitter.h"
#include "options.h"
#include "orvella.h"
#include "orvella_c.h"
#include "pattern.h"
#include "same_file.h"
#include "segments.h"
#include "std_streams.h"
#include "stop_signals.h"
#include "wave_format.h"

using avicapture::AudioCodec;
using avicapture::Coded;
using avicapture::Options;
using avicapture::Split;

namespace {

std::string ResultText(unsigned code, const avicapture::LibraryWriter& writer) {
  switch (code) {
    case ORVELLA_ERR_IO:
      return "write failed: the sample could not be written; the file is not complete from here on";
    case ORVELLA_WARN_DISK_FULL:
      return "disk nearly full: less than 0x2FFFFFF bytes (48 MiB) free; the sample was written";
    case ORVELLA_WARN_FS_LIMIT:
      return "file-system size limit: the volume is FAT and the file is near 4000 MiB; "
             "the sample was written";
    case ORVELLA_WARN_AVI1_LIMIT:
      return "AVI 1.0 size limit: the file is near 2 GiB (--opendml has no such limit); "
             "the sample was written";
    case ORVELLA_ERR_NO_SEGMENT:
      return "no new OpenDML segment could be started (out of memory, or 1022 segments "
             "already); the sample was not written";
    case ORVELLA_ERR_INVALID_ARG:
      return "invalid argument: bad stream, no data or size 0; the sample was not written";
    case ORVELLA_ERR_NOT_OPEN:
      return "no file open; the sample was not written";
    default:
      return std::string(orvella_errstr(int(code))) + ": " + writer.Message() +
             "; the sample was not written";
  }
}

// The sample reached the file for codes 0, 2, 3 and 4.
bool Written(unsigned code) { return code == 0 || (code >= 2 && code <= 4); }

// One audio stream: its format, where its samples come from, and how many
// sample frames have gone out. Integer arithmetic only, so the chunks add up
// exactly to the stream's share of the video frames.
struct AudioStream {
  avicapture::AudioOption option;
  unsigned blockAlign = 0;
  uint64_t total = 0;    // sample frames over the whole capture
  uint64_t emitted = 0;  // sample frames written so far
  uint64_t nextChunk = 0;
  std::unique_ptr<avicapture::Tone> tone;  // null: silence or file
  FILE* file = 0;
  std::string fileName;
  std::vector<uint8_t> buffer;
  // MP3 and AC-3: whole frames, one a chunk, the first ones read before
  // the file was created.
  std::unique_ptr<avicapture::AudioSplitter> splitter;
  std::deque<std::vector<uint8_t>> ahead;
  avicapture::AudioFrame first;
  bool vbr = false;
  bool ended = false;
  bool failed = false;  // the input broke off: not every frame was read
  bool bitrateReported = false;
  uint64_t samples = 0;  // sample frames of the frames written

  // Sample frames from the start up to chunk j of a stream with a chunk rate.
  uint64_t ChunkStart(uint64_t j) const { return j * option.rate * 1000ull / option.chunkRate; }
};

class Capture {
 public:
  Capture(const Options& o, avicapture::LibraryWriter* writer, uint64_t reserve)
      : o_(o),
        writer_(writer),
        estimate_(o, reserve),
        progress_(!o.quiet && avicapture::IsTerminal(stderr)),
        start_(std::chrono::steady_clock::now()) {}

  // Writes one sample; false when it was not written and the capture has to
  // stop at once. A limit (the sample written) ends the capture after the
  // current frame, so that the file ends with whole frames of every stream.
  bool Deliver(const void* data, uint32_t size, unsigned stream, unsigned flags = 0) {
    return Report(writer_->Write(data, size, stream, flags), size, stream);
  }
  // Empty chunks for frames that never came.
  bool Dropped(uint32_t count) {
    dropped_ += count;
    return Report(writer_->WriteDropped(count), 0, 0);
  }

  bool Report(unsigned code, uint32_t size, unsigned stream) {
    if (code == ORVELLA_WARN_QUEUE_FULL) {
      // Written as a dropped frame: the timeline stays, the picture is lost.
      ++queueDropped_;
      bytes_ += 8;
      return true;
    }
    bool written = Written(code);
    if (written) {
      bytes_ += 8ull + size;
      estimate_.Add(size, stream);
    } else {
      lost_ = true;
    }
    if (code == ORVELLA_WRITTEN) return true;
    bool stop = !written || !o_.keepGoing;
    if (code > 7 || !reported_[code]) {
      ++warnings_;
      if (progress_) fputc('\n', stderr);
      fprintf(stderr, "avicapture: frame %llu, stream %u: %s%s\n", (unsigned long long)frame_,
              stream, ResultText(code, *writer_).c_str(), stop ? "; capture stopped" : "");
      if (code <= 7) reported_[code] = true;
    }
    stopped_ = stopped_ || stop;
    return written;
  }

  // Redraws one terminal line with a carriage return, at most four times a second; last skips that
  // limit and ends the line.
  void Progress(bool last) {
    if (!progress_) return;
    auto now = std::chrono::steady_clock::now();
    if (!last && now - shown_ < std::chrono::milliseconds(250)) return;
    shown_ = now;
    double wall = std::chrono::duration<double>(now - start_).count();
    double media =
        double(frame_) * avicapture::RateDenominator(o_.ntsc) / avicapture::RateNumerator(o_.ntsc);
    fprintf(stderr, "\rframes %llu  %.2f s  %.1f MB  %.1f MB/s  segments ~%u   %s",
            (unsigned long long)frame_, media, bytes_ / 1e6, wall > 0 ? bytes_ / 1e6 / wall : 0.0,
            estimate_.segments(), last ? "\n" : "");
    fflush(stderr);
  }

  const Options& o_;
  avicapture::LibraryWriter* writer_;
  avicapture::SegmentEstimate estimate_;
  bool progress_;
  std::chrono::steady_clock::time_point start_, shown_;
  uint64_t frame_ = 0;  // frames done; the frame in progress while writing
  uint64_t bytes_ = 0;
  uint64_t dropped_ = 0;
  uint64_t queueDropped_ = 0;
  bool lost_ = false;
  bool stopped_ = false;
  bool reported_[8] = {};
  unsigned warnings_ = 0;  // messages about the capture, for the summary
};

// Fills buffer with the next frame of the input; false at its end.
bool ReadFrame(FILE* in, std::vector<uint8_t>* buffer, uint64_t frame, bool* ragged) {
  size_t got = fread(buffer->data(), 1, buffer->size(), in);
  if (got == buffer->size()) return true;
  *ragged = got > 0;
  if (got > 0)
    fprintf(stderr, "avicapture: the input ended inside frame %llu (%llu of %llu bytes); dropped\n",
            (unsigned long long)frame, (unsigned long long)got, (unsigned long long)buffer->size());
  return false;
}

void FillAudio(AudioStream* a, uint64_t first, uint32_t frames, uint8_t* out) {
  size_t bytes = size_t(frames) * a->blockAlign;
  if (a->tone) {
    a->tone->Render(first, frames, out);
    return;
  }
  size_t got = a->file ? fread(out, 1, bytes, a->file) : 0;
  if (a->file && got < bytes) {
    fprintf(stderr, "avicapture: %s ended at sample frame %llu; silence follows\n",
            a->fileName.c_str(), (unsigned long long)(first + got / a->blockAlign));
    fclose(a->file);
    a->file = 0;
  }
  if (a->option.codec == AudioCodec::kAlaw || a->option.codec == AudioCodec::kMulaw)
    memset(out + got, a->option.codec == AudioCodec::kAlaw ? 0xD5 : 0xFF, bytes - got);
  else
    avicapture::FillSilence(a->option.channels, a->blockAlign, bytes - got, out + got);
}

// The next frame of a compressed stream; false at its end.
bool NextAudioFrame(AudioStream* a) {
  if (!a->ahead.empty()) {
    a->buffer.swap(a->ahead.front());
    a->ahead.pop_front();
    return true;
  }
  bool key;
  Split got = a->ended ? Split::kEnd : a->splitter->Next(&a->buffer, &key);
  if (got == Split::kFrame) return true;
  a->failed = a->failed || got == Split::kError;
  if (!a->ended)
    fprintf(stderr, "avicapture: %s %s after %llu sample frames; the stream ends there\n",
            a->fileName.c_str(),
            got == Split::kError ? ("failed: " + a->splitter->error()).c_str() : "ended",
            (unsigned long long)a->samples);
  a->ended = true;
  return false;
}

// Frames of a compressed stream up to the end of video frame `frame`, the
// last one reaching past it.
bool WriteAudioFrames(Capture* capture, AudioStream* a, unsigned stream, uint64_t frame) {
  const Options& o = capture->o_;
  while (a->samples * avicapture::RateNumerator(o.ntsc) <
         (frame + 1) * avicapture::RateDenominator(o.ntsc) * a->first.rate) {
    if (!NextAudioFrame(a)) return true;
    const avicapture::AudioFrame& f = a->splitter->frame();
    if (!a->vbr && f.bitrate != a->first.bitrate && !a->bitrateReported) {
      fprintf(stderr,
              "avicapture: %s changes its bitrate at sample frame %llu: written as CBR, its "
              "duration is off%s\n",
              a->fileName.c_str(), (unsigned long long)a->samples,
              a->option.codec == AudioCodec::kAc3 ? "" : "; --audio-codec mp3-vbr writes it right");
      a->bitrateReported = true;
    }
    a->samples += a->first.samples;
    if (!capture->Deliver(a->buffer.data(), uint32_t(a->buffer.size()), stream)) return false;
  }
  return true;
}

// Writes the audio due up to the end of video frame `frame`.
bool WriteAudio(Capture* capture, std::vector<AudioStream>* audio, unsigned firstStream,
                uint64_t frame) {
  const Options& o = capture->o_;
  for (size_t k = 0; k < audio->size(); ++k) {
    AudioStream& a = (*audio)[k];
    if (a.splitter) {
      if (!WriteAudioFrames(capture, &a, firstStream + unsigned(k), frame)) return false;
      continue;
    }
    uint64_t due = (frame + 1) * a.option.rate * avicapture::RateDenominator(o.ntsc) /
                   avicapture::RateNumerator(o.ntsc);
    if (due > a.total) due = a.total;
    while (a.emitted < due) {
      uint64_t end = due;  // one chunk per frame period
      if (a.option.chunkRate != 0) {
        end = a.ChunkStart(++a.nextChunk);
        if (end > a.total) end = a.total;
        if (end <= a.emitted) continue;
      }
      uint32_t frames = uint32_t(end - a.emitted);
      a.buffer.resize(size_t(frames) * a.blockAlign);
      FillAudio(&a, a.emitted, frames, a.buffer.data());
      a.emitted = end;
      if (!capture->Deliver(a.buffer.data(), uint32_t(a.buffer.size()), firstStream + unsigned(k)))
        return false;
    }
  }
  return true;
}

int Fail(const std::string& message, int status) {
  fprintf(stderr, "avicapture: %s\n", message.c_str());
  return status;
}

bool IsFolder(const std::string& path) {
  struct stat s;
  return stat(path.c_str(), &s) == 0 && S_ISDIR(s.st_mode);
}

// Everything that can be refused is refused before the output is created:
// an existing file of that name keeps its contents.
std::string CheckPaths(const Options& o) {
  if (o.input == "-" && avicapture::StandardInputClosed())
    return "standard input is closed: there are no frames to read (--input -)";
  for (const std::string& name : o.audioInputs)
    if (name == "-" && avicapture::StandardInputClosed())
      return "standard input is closed: there are no samples to read (--audio-input -)";
  if (o.input != "-" && IsFolder(o.input))
    return "--input " + o.input + " is a folder, not a file of frames";
  for (const std::string& name : o.audioInputs)
    if (IsFolder(name)) return "--audio-input " + name + " is a folder, not a file of samples";
  if (IsFolder(o.output)) return o.output + " is a folder; the output must be a file";
  return std::string();
}

// An existing capture is never replaced by default: the last check before
// the output is created, so that every other refusal says its own reason.
// A recording in parts: the name of its first part, the pattern's number
// put in as 0 ("%%" a percent sign).
std::string FirstPart(const std::string& pattern) {
  std::string out;
  for (size_t i = 0; i < pattern.size(); ++i) {
    if (pattern[i] != '%' || i + 1 == pattern.size()) {
      out += pattern[i];
      continue;
    }
    if (pattern[++i] == '%') {
      out += '%';
      continue;
    }
    size_t end = pattern.find('d', i);
    if (end == std::string::npos) return pattern;
    unsigned width = unsigned(atoi(pattern.substr(i, end - i).c_str()));
    out += std::string(width > 1 ? width - 1 : 0, pattern[i] == '0' ? '0' : ' ') + "0";
    i = end;
  }
  return out;
}

std::string CheckOverwrite(const Options& o) {
  namespace fs = std::filesystem;
  // The frame checksum file is replaced as the capture is.
  const std::string first = o.split ? FirstPart(o.output) : o.output;
  for (const std::string* name : {&first, &o.frameHashes}) {
    if (name->empty()) continue;
    std::error_code ec;
    const fs::path path = fs::u8path(*name);
    if (o.overwrite || !fs::is_regular_file(path, ec)) continue;
    const uintmax_t size = fs::file_size(path, ec);
    if (ec || size == 0) continue;
    return *name + " exists (" + std::to_string((unsigned long long)size) +
           " bytes) and was left as it was: give -y (--overwrite) to replace it, or another name";
  }
  return std::string();
}

// The output must not be one of the inputs: creating it would empty them.
std::string CheckNotAnInput(const std::string& output, FILE* file, const std::string& what) {
  // Compares file identities, not path texts. A null file (pattern, tone or silence) and an output
  // that cannot be identified, such as one that does not exist yet, pass as no conflict.
  avicapture::FileId out, in;
  if (!file || !avicapture::IdentifyPath(output, &out) ||
      !avicapture::IdentifyOpenFile(file, &in) || !(out == in))
    return std::string();
  return output + " is the same file as " + what + "; the capture would overwrite its own input";
}

// The first frame is read before the output is created, so that an input
// with no whole frame is refused and the output left alone.
std::string ReadFirstFrame(const Options& o, FILE* in, std::vector<uint8_t>* frame) {
  const std::string name = o.input == "-" ? "standard input" : "--input " + o.input;
  errno = 0;
  size_t got = fread(frame->data(), 1, frame->size(), in);
  if (got == frame->size()) return std::string();
  if (ferror(in)) return "cannot read " + name + ": " + strerror(errno);
  if (got == 0) return name + " is empty: there is no frame to capture";
  return name + " holds " + std::to_string(got) + " bytes, less than one frame of " +
         std::to_string(frame->size()) + " bytes";
}

// The first frame of a compressed video input, read before the output is
// created as for raw frames.
std::string FirstCodedFrame(const Options& o, avicapture::FrameSplitter* splitter,
                            std::vector<uint8_t>* frame, bool* key) {
  const std::string name = o.input == "-" ? "standard input" : "--input " + o.input;
  switch (splitter->Next(frame, key)) {
    case Split::kFrame:
      return std::string();
    case Split::kError:
      return "cannot read " + name + ": " + splitter->error();
    case Split::kEnd:
      break;
  }
  return name + " holds no whole frame of this type";
}

// MP3 and AC-3 streams: the format comes from the first frames, read
// before the output is created. An MP3 stream without a tag is VBR when
// the bitrate changes within the frames looked at.
std::string PrimeCodedAudio(AudioStream* a) {
  const size_t kLookAhead = 32;
  const std::string name = "--audio-input " + a->fileName;
  bool key;
  a->ahead.emplace_back();
  Split got = a->splitter->Next(&a->ahead.back(), &key);
  if (got == Split::kError) return "cannot read " + name + ": " + a->splitter->error();
  if (got == Split::kEnd) return name + " holds no whole frame of its codec";
  a->first = a->splitter->frame();
  if (a->option.codec == AudioCodec::kAc3) {
    // At 44.1 kHz the frames differ in size by a word: counted in frames.
    a->vbr = a->first.rate == 44100;
    return std::string();
  }
  auto* mp3 = static_cast<avicapture::MpegAudioSplitter*>(a->splitter.get());
  a->vbr = a->option.codec == AudioCodec::kMp3Vbr || mp3->tagged_vbr() == 1;
  if (a->vbr || mp3->tagged_vbr() == 0) return std::string();
  while (a->ahead.size() < kLookAhead) {
    a->ahead.emplace_back();
    if (a->splitter->Next(&a->ahead.back(), &key) != Split::kFrame) {
      a->ahead.pop_back();
      break;
    }
    a->vbr = a->vbr || a->splitter->frame().bitrate != a->first.bitrate;
  }
  return std::string();
}

// The description of every stream, as the options give them.
std::string Describe(const Options& o, const std::vector<AudioStream>& audio,
                     unsigned width, unsigned height, orvella_desc* d) {
  const uint32_t num = avicapture::RateNumerator(o.ntsc), den = avicapture::RateDenominator(o.ntsc);
  int status = ORVELLA_OK;
  switch (o.coded) {
    case Coded::kNone:
      if (o.type != Orvella::NoVideo)
        status = orvella_desc_set_video_type(d, int(o.type), o.ntsc, width, height);
      break;
    case Coded::kMjpeg:
      status = orvella_desc_set_video(d, ORVELLA_FOURCC('M', 'J', 'P', 'G'), int(width),
                                      int(height), 24, num, den, 0, 0, 0);
      break;
    case Coded::kH264:
    case Coded::kHevc:
      status = orvella_desc_set_video(
          d, o.coded == Coded::kH264 ? ORVELLA_FOURCC('H', '2', '6', '4')
                                     : ORVELLA_FOURCC('H', '2', '6', '5'),
          int(width), int(height), 24, num, den, 0, 0, 0);
      break;
    case Coded::kNv12:
      status = orvella_desc_set_video(d, ORVELLA_FOURCC('N', 'V', '1', '2'), int(width),
                                      int(height), 12, num, den,
                                      uint32_t(avicapture::FrameBytes(o)), 0, 0);
      break;
    case Coded::kV210:
      status = orvella_desc_set_video(d, ORVELLA_FOURCC('v', '2', '1', '0'), int(width),
                                      int(height), 20, num, den,
                                      uint32_t(avicapture::FrameBytes(o)), 0, 0);
      break;
    default:
      return "this video type cannot be read";
  }
  if (status != ORVELLA_OK)
    return std::string("the library refused the video stream: ") + orvella_desc_message(d);
  const unsigned firstAudio = avicapture::HasVideo(o);
  for (size_t k = 0; k < audio.size(); ++k) {
    const avicapture::AudioOption& a = audio[k].option;
    std::vector<uint8_t> format;
    uint32_t frameSamples = 0;
    switch (a.codec) {
      case AudioCodec::kPcm:
        if (a.extensible) format = avicapture::ExtensiblePcmFormat(a);
        break;
      case AudioCodec::kAlaw:
      case AudioCodec::kMulaw:
        format = avicapture::G711Format(a);
        break;
      case AudioCodec::kMp3:
      case AudioCodec::kMp3Vbr:
        format = avicapture::Mp3Format(audio[k].first, audio[k].vbr);
        frameSamples = audio[k].vbr ? audio[k].first.samples : 0;
        break;
      case AudioCodec::kAc3:
        format = avicapture::Ac3Format(audio[k].first);
        frameSamples = audio[k].vbr ? audio[k].first.samples : 0;
        break;
    }
    status = format.empty()
                 ? orvella_desc_add_pcm(d, a.channels, a.rate, a.bits, a.chunkRate)
                 : orvella_desc_add_audio(d, format.data(), uint32_t(format.size()), frameSamples,
                                          a.chunkRate);
    if (status != ORVELLA_OK)
      return "the library refused audio stream " + std::to_string(firstAudio + k) + ": " +
             orvella_desc_message(d);
  }
  for (const auto& info : o.info) {
    const bool stamp = info.first == "ICRD" && info.second.empty();
    if (orvella_desc_add_info(d, info.first.c_str(), stamp ? 0 : info.second.c_str()) != 0)
      return "the library refused --info " + info.first + ": " + orvella_desc_message(d);
  }
  for (const auto& name : o.names)
    if (orvella_desc_set_stream_name(d, name.first, name.second.c_str()) != 0)
      return "the library refused --stream-name " + std::to_string(name.first) + ": " +
             orvella_desc_message(d);
  if ((o.fieldOrder >= 0 || o.aspectGiven) &&
      orvella_desc_set_video_properties(d, o.fieldOrder < 0 ? 0 : o.fieldOrder, o.aspectX,
                                        o.aspectY) != 0)
    return std::string("the library refused --field-order or --aspect: ") +
           orvella_desc_message(d);
  return std::string();
}

// The start timecode: the one given, else the DV input's own, with its
// recording date.
std::string DescribeRecording(const Options& o, const avicapture::DvRecording& dv,
                              orvella_desc* d) {
  // The input's own are taken where the library accepts them; only a
  // timecode given refuses the capture.
  if (!o.timecode.empty() && orvella_desc_set_timecode(d, o.timecode.c_str()) != ORVELLA_OK)
    return "the library refused the timecode " + o.timecode + ": " + orvella_desc_message(d);
  if (o.timecode.empty() && !dv.timecode.empty() &&
      orvella_desc_set_timecode(d, dv.timecode.c_str()) != ORVELLA_OK)
    fprintf(stderr, "avicapture: the DV input's timecode %s is left out: %s\n",
            dv.timecode.c_str(), orvella_desc_message(d));
  if (dv.dated && orvella_desc_set_recording_date(d, dv.year, dv.month, dv.day, dv.hour,
                                                  dv.minute, dv.second) != ORVELLA_OK)
    fprintf(stderr, "avicapture: the DV input's recording date is left out: %s\n",
            orvella_desc_message(d));
  return std::string();
}

// The formats the C++ interface has always written, described through it.
std::string DescribeCpp(const Options& o, const std::vector<AudioStream>& audio,
                        Orvella::Param* param) {
  for (size_t k = 0; k < audio.size(); ++k) {
    const avicapture::AudioOption& a = audio[k].option;
    bool added;
    if (a.extensible) {
      std::vector<uint8_t> bytes = avicapture::ExtensiblePcmFormat(a);
      WAVEFORMATEXTENSIBLE f;
      memcpy(&f, bytes.data(), sizeof f);
      added = param->SetMultiChannelAudioParam(&f, a.chunkRate);
    } else {
      added = param->SetAudioParam(static_cast<unsigned short>(a.channels), a.rate,
                                   static_cast<unsigned short>(a.bits), a.chunkRate);
    }
    if (!added)
      return "the library refused audio stream " + std::to_string(HasVideo(o) + k);
  }
  return std::string();
}

// Only the C interface has the new formats, metadata and dropped frames
// (which a paced capture from an input may need).
bool NeedsCInterface(const Options& o) {
  bool c = o.coded != Coded::kNone || !o.info.empty() || !o.names.empty() || o.fieldOrder >= 0 ||
           o.aspectGiven || (o.realtime && !o.input.empty()) || o.split ||
           o.queueBytes != 0;
  for (const auto& a : o.audio) c = c || a.codec != AudioCodec::kPcm;
  return c;
}

// What a capture works with, gathered by the steps before the first frame.
struct Job {
  Options o;
  bool video = false;
  unsigned firstAudio = 0;
  uint64_t frameBytes = 0;
  int64_t requested = 0;
  uint64_t reserve = 0;  // the largest chunk of any stream, with its header
  std::vector<AudioStream> audio;
  FILE* in = 0;
  std::vector<uint8_t> frame;
  std::unique_ptr<avicapture::VideoPattern> pattern;
  std::unique_ptr<avicapture::FrameSplitter> splitter;
  bool key = true;
  unsigned width = 0, height = 0;
  avicapture::DvRecording dv;
  bool viaC = false;
  std::unique_ptr<avicapture::LibraryWriter> writer;
};

// How the frame loop ended.
struct Outcome {
  bool interrupted = false, inputEnded = false, inputFailed = false, ragged = false;
  uint64_t late = 0;  // frames of the input that came late
};

// The stream count and the size of a video frame.
std::string PlanVideo(Job* job) {
  const Options& o = job->o;
  std::string error = CheckPaths(o);
  if (!error.empty()) return error;
  job->video = avicapture::HasVideo(o);
  job->firstAudio = job->video ? 1 : 0;
  if (o.audio.size() + job->firstAudio > 100)
    return "a file holds at most 100 streams, video included";

  // Through the C interface RGB24 rows are padded to 4 bytes, as readers
  // step through them; the pattern leaves the padding zero.
  const bool paddedRgb = o.type == Orvella::RGB24 && o.coded == Coded::kNone &&
                         o.width * 3 % 4 != 0 &&
                         (NeedsCInterface(o) || !o.timecode.empty() || !o.frameHashes.empty() ||
                          !o.captureLog.empty());
  job->frameBytes =
      paddedRgb ? (uint64_t(o.width) * 3 + 3) / 4 * 4 * o.height : avicapture::FrameBytes(o);
  job->requested = avicapture::RequestedFrames(o);
  const bool compressed = avicapture::IsCompressed(o.coded);
  job->reserve = job->video ? (compressed ? o.maxFrame : job->frameBytes) + 8 : 0;
  return "";
}

// Audio stream k: its buffer, its source, and its largest chunk.
std::string PlanAudio(Job* job, size_t k) {
  const Options& o = job->o;
  AudioStream& a = job->audio[k];
  a.option = o.audio[k];
  a.blockAlign = unsigned(avicapture::BlockBytes(a.option));
  const std::string stream = "audio stream " + std::to_string(job->firstAudio + k);
  const int64_t requested = job->requested;
  uint64_t frames = requested >= 0 ? uint64_t(requested) : UINT64_MAX / a.option.rate / 1001;
  a.total = frames * a.option.rate * avicapture::RateDenominator(o.ntsc) /
            avicapture::RateNumerator(o.ntsc);
  const uint64_t chunk = avicapture::LargestChunkFrames(a.option, o.ntsc) * a.blockAlign;
  try {
    a.buffer.reserve(size_t(chunk));
    if (k >= o.audioInputs.size() && o.input.empty() && a.option.codec == AudioCodec::kPcm)
      a.tone.reset(new avicapture::Tone(a.option.channels, a.option.rate, a.option.bits,
                                        a.blockAlign, 220 * (2 + unsigned(k) % 8)));
  } catch (const std::bad_alloc&) {
    return "not enough memory for the chunks of " + stream + " (" + std::to_string(chunk) +
           " bytes each)";
  }
  if (k < o.audioInputs.size()) {
    a.fileName = o.audioInputs[k];
    if (a.fileName == "-") {
      a.file = stdin;
      avicapture::SetBinaryInput(stdin);
    } else if (!(a.file = fopen(a.fileName.c_str(), "rb"))) {
      return "cannot read " + a.fileName + ": " + strerror(errno);
    }
  }
  const AudioCodec codec = a.option.codec;
  if (codec == AudioCodec::kMp3 || codec == AudioCodec::kMp3Vbr || codec == AudioCodec::kAc3) {
    const size_t kLargestFrame = 8192;  // MP3 and AC-3 frames stay below this
    if (codec == AudioCodec::kAc3)
      a.splitter.reset(new avicapture::Ac3Splitter(a.file, kLargestFrame));
    else
      a.splitter.reset(new avicapture::MpegAudioSplitter(a.file, kLargestFrame));
    return "";  // primed once every input is known not to be the output
  }
  // The library's own estimate of this stream's largest chunk.
  uint64_t perSecond = avicapture::BytesPerSecond(a.option);
  uint64_t estimate = a.option.chunkRate ? perSecond * 1000 / a.option.chunkRate
                      : o.ntsc           ? perSecond * 1001 / 30000
                                         : perSecond / 25;
  if (estimate + 8 > job->reserve) job->reserve = estimate + 8;
  return "";
}

// The video input, checked with every audio input not to be the output;
// then the coded audio's first frames.
std::string OpenInputs(Job* job) {
  const Options& o = job->o;
  if (!o.input.empty()) {
    if (o.input == "-") {
      job->in = stdin;
      avicapture::SetBinaryInput(stdin);
    } else if (!(job->in = fopen(o.input.c_str(), "rb"))) {
      return "cannot read " + o.input + ": " + strerror(errno);
    }
  }
  std::vector<AudioStream>& audio = job->audio;
  std::string error =
      CheckNotAnInput(o.output, job->in, o.input == "-" ? "standard input" : "--input " + o.input);
  for (size_t k = 0; error.empty() && k < audio.size(); ++k)
    error = CheckNotAnInput(o.output, audio[k].file,
                            audio[k].fileName == "-" ? "standard input"
                                                     : "--audio-input " + audio[k].fileName);
  for (size_t k = 0; error.empty() && k < audio.size(); ++k)
    if (audio[k].splitter) error = PrimeCodedAudio(&audio[k]);
  return error;
}

// The frame buffer, the pattern or the splitter, and the first frame (whose
// size a JPEG input states).
std::string FirstFrame(Job* job) {
  const Options& o = job->o;
  job->width = o.width;
  job->height = o.height;
  try {
    job->frame.resize(static_cast<size_t>(job->frameBytes));
    if (job->video && !job->in)
      job->pattern.reset(new avicapture::VideoPattern(o.type, o.width, o.height, job->frame.size()));
    if (o.coded == Coded::kMjpeg)
      job->splitter.reset(new avicapture::JpegSplitter(job->in, size_t(o.maxFrame)));
    else if (o.coded == Coded::kH264 || o.coded == Coded::kHevc)
      job->splitter.reset(
          new avicapture::AnnexBSplitter(job->in, size_t(o.maxFrame), o.coded == Coded::kHevc));
  } catch (const std::bad_alloc&) {
    return "not enough memory for video frames of " + std::to_string(o.width) + "x" +
           std::to_string(o.height) + " (" + std::to_string(job->frameBytes) + " bytes each)";
  }
  std::string error;
  if (job->splitter)
    error = FirstCodedFrame(o, job->splitter.get(), &job->frame, &job->key);
  else if (job->in)
    error = ReadFirstFrame(o, job->in, &job->frame);
  if (!error.empty()) return error;
  if (o.coded == Coded::kMjpeg) {
    auto* jpeg = static_cast<avicapture::JpegSplitter*>(job->splitter.get());
    if (o.sizeGiven && (jpeg->width() != o.width || jpeg->height() != o.height))
      return "the JPEG frames are " + std::to_string(jpeg->width()) + "x" +
             std::to_string(jpeg->height()) + ", not the -s given";
    job->width = jpeg->width();
    job->height = jpeg->height();
    if (job->width == 0 || job->height == 0) return "the first JPEG frame states no size";
  }
  return "";
}

// Which interface writes the file: the C one for anything only it has.
std::string ChooseInterface(Job* job) {
  const Options& o = job->o;
  std::string error = CheckOverwrite(o);
  if (!error.empty()) return error;
  if (o.type == Orvella::DV && o.coded == Coded::kNone && job->in)
    job->dv = avicapture::ReadDvRecording(job->frame.data(), job->frame.size());
  job->viaC = NeedsCInterface(o) || !o.timecode.empty() || !job->dv.timecode.empty() ||
              job->dv.dated || !o.frameHashes.empty() || !o.captureLog.empty();
  // Readers step through uncompressed RGB rows padded to 4 bytes; the C++
  // interface packs them (a warning), the C interface pads them, which the
  // pattern does and a packed input cannot.
  if (o.type == Orvella::RGB24 && o.coded == Coded::kNone && o.width * 3 % 4 != 0) {
    const std::string why = "rgb24 rows of " + std::to_string(o.width * 3) +
                            " bytes are no multiple of 4: mplayer, VLC and DirectShow read such "
                            "frames at a padded stride and misread them";
    // Frames read from an input have packed rows.
    if (job->viaC && job->in) return why + "; give a width that is a multiple of 4";
    if (!job->viaC)
      fprintf(stderr, "avicapture: warning: %s (a width that is a multiple of 4 avoids it)\n",
              why.c_str());
  }
  return "";
}

// Describes the streams to the chosen interface and creates the output.
std::string OpenWriter(Job* job) {
  const Options& o = job->o;
  std::string error;
  if (job->viaC) {
    orvella_desc* desc = 0;
    if (orvella_desc_create(&desc, o.openDml) != ORVELLA_OK) return "out of memory";
    error = Describe(o, job->audio, job->width, job->height, desc);
    if (error.empty()) error = DescribeRecording(o, job->dv, desc);
    avicapture::InstallStopHandlers();
    if (error.empty() && o.split && (!o.frameHashes.empty() || !o.captureLog.empty()))
      error = "--split-size and --split-time write parts: frame checksums and a capture log "
              "cover one file";
    if (error.empty() && o.split)
      job->writer = avicapture::OpenParts(desc, o.output, o.sync, o.splitBytes, o.splitMs, o.quiet,
                                          &error);
    else if (error.empty())
      job->writer = avicapture::OpenC(desc, o.output, o.sync, o.frameHashes, o.frameHashKind,
                                      o.captureLog, &error, o.queueBytes, o.queuePolicy);
    orvella_desc_release(desc);
  } else {
    std::unique_ptr<Orvella::Param, void (*)(Orvella::Param*)> param(
        CreateParam(o.type, o.ntsc, o.width, o.height, o.openDml),
        [](Orvella::Param* p) { p->Release(); });
    if (!param) return "out of memory";
    error = DescribeCpp(o, job->audio, param.get());
    avicapture::InstallStopHandlers();
    if (error.empty()) job->writer = avicapture::OpenCpp(*param, o.output, o.sync, &error);
  }
  return job->writer ? "" : error;
}

// A paced capture from an input: a frame that came a period or more after
// its time turns the periods it missed into dropped frames, so the file
// keeps the wall clock's time (audio included) rather than closing the gap.
// False when a sample was not written.
bool CatchUp(Job* job, Capture* capture, std::chrono::duration<double> period, Outcome* out) {
  uint64_t& n = capture->frame_;
  auto behind = std::chrono::steady_clock::now() - capture->start_;
  uint64_t slot = uint64_t(std::chrono::duration<double>(behind) / period);
  if (slot <= n) return true;
  uint64_t missed = slot - n;
  const int64_t requested = job->requested;
  if (requested >= 0 && n + missed >= uint64_t(requested)) missed = uint64_t(requested) - 1 - n;
  if (missed == 0) return true;
  ++out->late;
  bool written = capture->Dropped(uint32_t(missed)) &&
                 WriteAudio(capture, &job->audio, job->firstAudio, n + missed - 1);
  n += missed;
  return written;
}

// Writes frames until the count, the input's end, a stop request or a
// sample that was not written; capture->frame_ ends as the frames done.
void CaptureFrames(Job* job, Capture* capture, Outcome* out) {
  const Options& o = job->o;
  const int64_t requested = job->requested;
  const std::chrono::duration<double> period(double(avicapture::RateDenominator(o.ntsc)) /
                                             avicapture::RateNumerator(o.ntsc));
  std::vector<uint8_t>& frame = job->frame;
  uint64_t& n = capture->frame_;
  for (; requested < 0 || n < uint64_t(requested); ++n) {
    if (avicapture::StopRequested()) {
      out->interrupted = true;
      break;
    }
    if (o.realtime)
      std::this_thread::sleep_until(
          capture->start_ +
          std::chrono::duration_cast<std::chrono::steady_clock::duration>(period * double(n)));
    if (n > 0 && job->splitter) {
      Split got = job->splitter->Next(&frame, &job->key);
      if (got == Split::kError) {
        fprintf(stderr, "avicapture: frame %llu: %s; the capture ends there\n",
                (unsigned long long)n, job->splitter->error().c_str());
        out->inputFailed = true;
      }
      if (got != Split::kFrame) {
        out->inputEnded = true;
        break;
      }
    } else if (job->in && n > 0 && !ReadFrame(job->in, &frame, n, &out->ragged)) {
      out->inputEnded = true;
      break;
    }
    bool written = true;
    if (o.realtime && job->in && n > 0) written = CatchUp(job, capture, period, out);
    if (job->pattern) job->pattern->Render(n, frame.data());
    if (written && job->video)
      written = capture->Deliver(frame.data(), uint32_t(frame.size()), 0,
                                 job->key ? 0 : ORVELLA_FLAG_DELTA);
    if (written) written = WriteAudio(capture, &job->audio, job->firstAudio, n);
    capture->Progress(false);
    if (!written || capture->stopped_) {
      ++n;
      break;
    }
  }
  capture->Progress(true);
}

// Closes the output and the inputs, saying what went wrong on the way;
// false when the file did not close whole. *parts: the files written.
bool CloseAll(Job* job, const Capture& capture, const Outcome& out, unsigned* parts) {
  const Options& o = job->o;
  bool closed = job->writer->Close();
  if (o.queueBytes && capture.progress_)
    fprintf(stderr, "avicapture: queue of %llu bytes: high-water mark %llu bytes, %llu frame%s "
            "dropped for want of room\n", (unsigned long long)o.queueBytes,
            (unsigned long long)job->writer->QueueHighWater(),
            (unsigned long long)capture.queueDropped_, capture.queueDropped_ == 1 ? "" : "s");
  *parts = job->writer->Parts();
  if (!closed)
    fprintf(stderr, "avicapture: closing %s failed: its headers or indexes are missing%s\n",
            o.output.c_str(),
            job->writer->Message().empty() ? "" : (" (" + job->writer->Message() + ")").c_str());
  job->writer.reset();
  if (job->in && job->in != stdin) fclose(job->in);
  for (AudioStream& a : job->audio)
    if (a.file && a.file != stdin) fclose(a.file);
  if (job->splitter && job->splitter->skipped() > 0)
    fprintf(stderr, "avicapture: %llu bytes of the input belonged to no whole frame; skipped\n",
            (unsigned long long)job->splitter->skipped());
  if (capture.dropped_ > 0)
    fprintf(stderr, "avicapture: %llu frame%s came late: %llu dropped frames written for the "
            "periods missed\n", (unsigned long long)out.late, out.late == 1 ? "" : "s",
            (unsigned long long)capture.dropped_);
  return closed;
}

// Reads the closed file back and prints the closing summary, on a terminal
// or not (as ffmpeg's), so that a log of a capture run by a script says
// what it wrote. False when the file does not read back.
bool Summarize(const Job& job, const Capture& capture, const Outcome& out, bool closed,
               unsigned parts) {
  const Options& o = job.o;
  const uint64_t n = capture.frame_;
  const int64_t requested = job.requested;
  unsigned segments = 0;
  uint64_t length = 0;
  bool walked = closed && (o.split || avicapture::CountSegments(o.output, &segments, &length));
  if (closed && !walked)
    fprintf(stderr, "avicapture: %s does not read back as a RIFF file\n", o.output.c_str());
  if (out.inputEnded && requested >= 0)
    fprintf(stderr, "avicapture: the input ended after %llu of %lld frames\n",
            (unsigned long long)n, (long long)requested);
  unsigned warnings = capture.warnings_ + (capture.dropped_ > 0) + out.ragged +
                      (out.inputEnded && requested >= 0) +
                      (job.splitter && job.splitter->skipped() > 0);
  for (const AudioStream& a : job.audio) warnings += a.failed + a.bitrateReported;
  if (!o.quiet && walked && !o.split)
    fprintf(stderr, "%s: %llu frames, %llu bytes, %u segment%s (%s), %.1f s, %u warning%s%s\n",
            o.output.c_str(), (unsigned long long)n, (unsigned long long)length, segments,
            segments == 1 ? "" : "s", o.openDml ? "OpenDML" : "AVI 1.0",
            std::chrono::duration<double>(std::chrono::steady_clock::now() - capture.start_).count(),
            warnings, warnings == 1 ? "" : "s", out.interrupted ? ", interrupted" : "");
  if (!o.quiet && walked && o.split)
    fprintf(stderr, "%s: %llu frames in %u part%s (%s), %u warning%s%s\n", o.output.c_str(),
            (unsigned long long)n, parts, parts == 1 ? "" : "s",
            o.openDml ? "OpenDML" : "AVI 1.0", warnings, warnings == 1 ? "" : "s",
            out.interrupted ? ", interrupted" : "");
  return walked;
}

// The exit status: 1 for a file that lacks what was asked, 130 for a stop
// request, 1 for an input that broke off, else 0.
int ExitStatus(const Job& job, const Capture& capture, const Outcome& out, bool closed,
               bool walked) {
  const uint64_t n = capture.frame_;
  const int64_t requested = job.requested;
  if (!closed || !walked || capture.lost_ || capture.stopped_) {
    // A stop at a limit on the very last sample still wrote everything.
    bool everything = requested >= 0 && n == uint64_t(requested) && !out.inputEnded;
    for (const AudioStream& a : job.audio)
      everything = everything && (a.splitter || a.emitted == a.total);
    if (!closed || !walked || capture.lost_ || !everything) return 1;
  }
  if (out.interrupted) return 130;
  bool inputFailed = out.inputFailed;
  for (const AudioStream& a : job.audio) inputFailed = inputFailed || a.failed;
  return inputFailed || out.ragged || (out.inputEnded && requested >= 0) ? 1 : 0;
}

int Run(int argc, char** argv) {
  Job job;
  std::string error;
  switch (avicapture::ParseOptions(argc, argv, &job.o, &error)) {
    case avicapture::Parsed::kHelp:
      fputs(avicapture::UsageText(), stdout);
      return 0;
    case avicapture::Parsed::kVersion:
      printf("avicapture (Orvella) %s\n", ORVELLA_TOOLS_VERSION);
      return 0;
    case avicapture::Parsed::kError:
      return Fail(error + " (--help lists the options)", 2);
    case avicapture::Parsed::kRun:
      break;
  }
  error = PlanVideo(&job);
  if (error.empty()) job.audio.resize(job.o.audio.size());
  for (size_t k = 0; error.empty() && k < job.audio.size(); ++k) error = PlanAudio(&job, k);
  if (error.empty()) error = OpenInputs(&job);
  if (error.empty()) error = FirstFrame(&job);
  if (error.empty()) error = ChooseInterface(&job);
  if (error.empty()) error = OpenWriter(&job);
  if (!error.empty() || !job.writer) return Fail(error, 2);

  Capture capture(job.o, job.writer.get(), job.reserve);
  Outcome out;
  CaptureFrames(&job, &capture, &out);
  unsigned parts = 0;
  bool closed = CloseAll(&job, capture, out, &parts);
  bool walked = Summarize(job, capture, out, closed, parts);
  return ExitStatus(job, capture, out, closed, walked);
}

}  // namespace

int main(int argc, char** argv) {
  // Nothing that can throw runs once the output is open (every buffer is
  // allocated before), so no exception can leave a file without headers.
  try {
    return Run(argc, argv);
  } catch (const std::bad_alloc&) {
    return Fail("out of memory", 2);
  } catch (const std::exception& e) {
    return Fail(e.what(), 2);
  }
}
