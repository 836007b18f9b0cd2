// avicapture: writes a capture file through the Orvella library from the
// built-in test pattern or from raw frames, the way a capture program does.
#include <errno.h>
#include <stdint.h>
#include <stdio.h>
#include <string.h>
#include <sys/stat.h>

#include <chrono>
#include <memory>
#include <new>
#include <string>
#include <thread>
#include <vector>

#include "options.h"
#include "orvella.h"
#include "pattern.h"
#include "same_file.h"
#include "segments.h"
#include "std_streams.h"
#include "stop_signals.h"

using avicapture::Options;

namespace {

const char* ResultText(unsigned code) {
  switch (code) {
    case ORVELLA_WRITE_FAILED:
      return "write failed: the sample could not be written; the file is not complete from here on";
    case ORVELLA_DISK_FULL:
      return "disk nearly full: less than 0x2FFFFFF bytes (48 MiB) free; the sample was written";
    case ORVELLA_FS_LIMIT:
      return "file-system size limit: the volume is not NTFS and the file is near 4000 MiB; "
             "the sample was written";
    case ORVELLA_AVI1_LIMIT:
      return "AVI 1.0 size limit: the file is near 2 GiB (--opendml has no such limit); "
             "the sample was written";
    case ORVELLA_NO_SEGMENT:
      return "no new OpenDML segment could be started (out of memory, or 1022 segments "
             "already); the sample was not written";
    case ORVELLA_INVALID_ARG:
      return "invalid argument: bad stream, no data or size 0; the sample was not written";
    case ORVELLA_NOT_OPEN:
      return "no file open; the sample was not written";
    default:
      return "unknown result code";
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
  // Index of the last chunk boundary used. WriteAudio raises it before calling ChunkStart, so the
  // first chunk ends at ChunkStart(1).
  uint64_t nextChunk = 0;
  std::unique_ptr<avicapture::Tone> tone;  // null: silence or file
  FILE* file = 0;
  std::string fileName;
  std::vector<uint8_t> buffer;

  // Sample frames from the start up to chunk j of a stream with a chunk rate.
  uint64_t ChunkStart(uint64_t j) const { return j * option.rate * 1000ull / option.chunkRate; }
};

// Passes video and audio samples alike to the writer through Deliver, so that the byte count, the
// segment estimate and the stop flags cover the whole file. It does not own the writer: Run closes
// and releases it.
class Capture {
 public:
  Capture(const Options& o, IOrvella* writer, uint64_t reserve)
      : o_(o),
        writer_(writer),
        estimate_(o, reserve),
        progress_(!o.quiet && avicapture::IsTerminal(stderr)),
        start_(std::chrono::steady_clock::now()) {}

  // Writes one sample; false when it was not written and the capture has to
  // stop at once. A limit (the sample written) ends the capture after the
  // current frame, so that the file ends with whole frames of every stream.
  bool Deliver(const void* data, uint32_t size, unsigned stream) {
    unsigned code = writer_->Write(data, size, static_cast<unsigned char>(stream));
    bool written = Written(code);
    if (written) {
      // 8 bytes for the RIFF chunk header, a four-character id and a 32-bit size. The pad byte
      // after an odd size is left out; the figure is for display.
      bytes_ += 8ull + size;
      estimate_.Add(size, stream);
    } else {
      lost_ = true;
    }
    if (code == ORVELLA_WRITTEN) return true;
    // --keep-going applies to the codes where the sample was written; a lost sample stops the
    // capture with or without it.
    bool stop = !written || !o_.keepGoing;
    // The array has entries for codes 0 to 7. A larger code skips the lookup through the short
    // circuit and is printed at each occurrence.
    if (code > 7 || !reported_[code]) {
      if (progress_) fputc('\n', stderr);
      fprintf(stderr, "avicapture: frame %llu, stream %u: %s%s\n", (unsigned long long)frame_,
              stream, ResultText(code), stop ? "; capture stopped" : "");
      if (code <= 7) reported_[code] = true;
    }
    // Sticky, and separate from the return value: at a limit without --keep-going this is set and
    // true is returned, so WriteAudio still finishes the frame's remaining streams before Run sees
    // the flag.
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
  IOrvella* writer_;
  avicapture::SegmentEstimate estimate_;
  bool progress_;
  std::chrono::steady_clock::time_point start_, shown_;
  uint64_t frame_ = 0;  // frames done; the frame in progress while writing
  uint64_t bytes_ = 0;
  bool lost_ = false;
  bool stopped_ = false;
  bool reported_[8] = {};
};

// Fills buffer with the next frame of the input; false at its end.
bool ReadFrame(FILE* in, std::vector<uint8_t>* buffer, uint64_t frame) {
  // fread waits until the buffer is full or the stream ends, so a pipe that delivers a frame in
  // pieces still gives whole frames.
  size_t got = fread(buffer->data(), 1, buffer->size(), in);
  if (got == buffer->size()) return true;
  if (got > 0)
    fprintf(stderr, "avicapture: the input ended inside frame %llu (%llu of %llu bytes); dropped\n",
            (unsigned long long)frame, (unsigned long long)got, (unsigned long long)buffer->size());
  return false;
}

// Takes the samples from the tone, the stream's file or silence, in that order. out has to hold
// frames * blockAlign bytes. first positions the tone, whereas the file is read on from where the
// last call left it.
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
    // Clearing the pointer makes later chunks silent without a second message and keeps Run from
    // closing the file again.
    a->file = 0;
  }
  avicapture::FillSilence(a->option.channels, a->blockAlign, bytes - got, out + got);
}

// Writes the audio due up to the end of video frame `frame`.
bool WriteAudio(Capture* capture, std::vector<AudioStream>* audio, unsigned firstStream,
                uint64_t frame) {
  const Options& o = capture->o_;
  for (size_t k = 0; k < audio->size(); ++k) {
    AudioStream& a = (*audio)[k];
    // Counted from the start of the capture, so the rounding down does not build up. At 48000 Hz
    // NTSC a frame lasts 1601.6 sample frames: due is 1601, 3203, 4804, 6406, 8008, which gives
    // chunks of 1601, 1602, 1601, 1602 and 1602.
    uint64_t due = (frame + 1) * a.option.rate * avicapture::RateDenominator(o.ntsc) /
                   avicapture::RateNumerator(o.ntsc);
    if (due > a.total) due = a.total;
    // With a chunk rate a chunk may end past due, and then the following frames write no audio
    // until due overtakes emitted. One chunk a second (CHUNKRATE 1000) at 48000 Hz NTSC: video
    // frame 0 writes 48000 sample frames, and the next chunk goes out at frame 29, where due is
    // 48048.
    while (a.emitted < due) {
      uint64_t end = due;  // one chunk per frame period
      if (a.option.chunkRate != 0) {
        end = a.ChunkStart(++a.nextChunk);
        if (end > a.total) end = a.total;
        // A chunk rate above the sample rate gives chunks with no sample frame in them, which are
        // skipped. At 8000 Hz with CHUNKRATE 16000000, chunk 1 ends at 0 and chunk 2 at 1.
        // nextChunk has already moved on, so the loop advances.
        if (end <= a.emitted) continue;
      }
      uint32_t frames = uint32_t(end - a.emitted);
      // Run reserved the largest chunk for this buffer, so the resize allocates no memory while
      // the output is open.
      a.buffer.resize(size_t(frames) * a.blockAlign);
      FillAudio(&a, a.emitted, frames, a.buffer.data());
      // Moved on before the write, so emitted also counts a sample that is then lost; Run
      // therefore checks lost_ as well.
      a.emitted = end;
      if (!capture->Deliver(a.buffer.data(), uint32_t(a.buffer.size()), firstStream + unsigned(k)))
        return false;
    }
  }
  return true;
}

// Describes samples stored in whole bytes with the valid bits stated apart: 20-bit samples get a
// 24-bit container. CheckAudio has bounded the block size and the byte rate, so the fields hold
// them without truncation.
WAVEFORMATEXTENSIBLE ExtensibleFormat(const avicapture::AudioOption& a) {
  // Speaker masks indexed by channel count, with as many bits set as channels: 0x33 is front left,
  // front right, back left and back right. The first three entries stay 0 because ParseAudio wants
  // at least 3 channels here.
  static const unsigned kMasks[9] = {0, 0, 0, 0x7, 0x33, 0x37, 0x3F, 0x13F, 0x63F};
  unsigned container = (a.bits + 7) / 8;
  WAVEFORMATEXTENSIBLE f;
  memset(&f, 0, sizeof f);
  f.Format.wFormatTag = 0xFFFE;
  f.Format.nChannels = static_cast<unsigned short>(a.channels);
  f.Format.nSamplesPerSec = a.rate;
  f.Format.wBitsPerSample = static_cast<unsigned short>(container * 8);
  f.Format.nBlockAlign = static_cast<unsigned short>(a.channels * container);
  f.Format.nAvgBytesPerSec = f.Format.nBlockAlign * a.rate;
  // Bytes that follow the basic WAVEFORMATEX: 2 for the valid bits, 4 for the mask and 16 for the
  // subformat.
  f.Format.cbSize = 22;
  f.Samples.wValidBitsPerSample = static_cast<unsigned short>(a.bits);
  f.dwChannelMask = a.channels <= 8 ? kMasks[a.channels] : 0;
  // KSDATAFORMAT_SUBTYPE_PCM
  static const unsigned char kPcmTail[8] = {0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71};
  f.SubFormat.Data1 = 1;
  f.SubFormat.Data3 = 0x10;
  memcpy(f.SubFormat.Data4, kPcmTail, 8);
  return f;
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
  if (o.input != "-" && IsFolder(o.input))
    return "--input " + o.input + " is a folder, not a file of frames";
  for (const std::string& name : o.audioInputs)
    if (IsFolder(name)) return "--audio-input " + name + " is a folder, not a file of samples";
  if (IsFolder(o.output)) return o.output + " is a folder; the output must be a file";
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

// Refuses first and writes second. Up to Open a failure returns 2; after it the loop has one way
// out, through Close, and the status is worked out from what was written.
int Run(int argc, char** argv) {
  Options o;
  std::string error;
  switch (avicapture::ParseOptions(argc, argv, &o, &error)) {
    case avicapture::Parsed::kHelp:
      fputs(avicapture::UsageText(), stdout);
      return 0;
    case avicapture::Parsed::kError:
      return Fail(error + " (--help lists the options)", 2);
    case avicapture::Parsed::kRun:
      break;
  }
  error = CheckPaths(o);
  if (!error.empty()) return Fail(error, 2);
  const bool video = o.type != Orvella::NoVideo;
  const unsigned firstAudio = video ? 1 : 0;
  if (o.audio.size() + firstAudio > 100)
    return Fail("a file holds at most 100 streams, video included", 2);

  std::unique_ptr<Orvella::Param, void (*)(Orvella::Param*)> param(
      CreateParam(o.type, o.ntsc, o.width, o.height, o.openDml),
      [](Orvella::Param* p) { p->Release(); });
  if (!param) return Fail("out of memory", 2);
  const uint64_t frameBytes = avicapture::FrameBytes(o);
  const int64_t requested = avicapture::RequestedFrames(o);
  uint64_t reserve = video ? frameBytes + 8 : 0;
  std::vector<AudioStream> audio(o.audio.size());
  for (size_t k = 0; k < o.audio.size(); ++k) {
    AudioStream& a = audio[k];
    a.option = o.audio[k];
    a.blockAlign = unsigned(avicapture::BlockBytes(a.option));
    bool added;
    if (a.option.extensible) {
      WAVEFORMATEXTENSIBLE f = ExtensibleFormat(a.option);
      added = param->SetMultiChannelAudioParam(&f, a.option.chunkRate);
    } else {
      added = param->SetAudioParam(static_cast<unsigned short>(a.option.channels), a.option.rate,
                                   static_cast<unsigned short>(a.option.bits), a.option.chunkRate);
    }
    const std::string stream = "audio stream " + std::to_string(firstAudio + k);
    if (!added) return Fail("the library refused " + stream, 2);
    // An open-ended capture gets the largest frame count for which the product below stays within
    // 64 bits: at 48000 Hz about 384 billion frames, far beyond any real capture.
    uint64_t frames = requested >= 0 ? uint64_t(requested) : UINT64_MAX / a.option.rate / 1001;
    a.total = frames * a.option.rate * avicapture::RateDenominator(o.ntsc) /
              avicapture::RateNumerator(o.ntsc);
    const uint64_t chunk = avicapture::LargestChunkFrames(a.option, o.ntsc) * a.blockAlign;
    try {
      a.buffer.reserve(size_t(chunk));
      // A tone goes with the pattern; a stream without a file beside --input keeps both tone and
      // file null and so becomes silent. The last argument runs from 440 in steps of 220 up to
      // 1980 over eight streams and then repeats, so neighbouring streams differ.
      if (k >= o.audioInputs.size() && o.input.empty())
        a.tone.reset(new avicapture::Tone(a.option.channels, a.option.rate, a.option.bits,
                                          a.blockAlign, 220 * (2 + unsigned(k) % 8)));
    } catch (const std::bad_alloc&) {
      return Fail("not enough memory for the chunks of " + stream + " (" + std::to_string(chunk) +
                      " bytes each)",
                  2);
    }
    if (k < o.audioInputs.size()) {
      a.fileName = o.audioInputs[k];
      a.file = fopen(a.fileName.c_str(), "rb");
      if (!a.file) return Fail("cannot read " + a.fileName + ": " + strerror(errno), 2);
    }
    // The library's own estimate of this stream's largest chunk.
    uint64_t perSecond = avicapture::BytesPerSecond(a.option);
    uint64_t estimate = a.option.chunkRate ? perSecond * 1000 / a.option.chunkRate
                        : o.ntsc           ? perSecond * 1001 / 30000
                                           : perSecond / 25;
    if (estimate + 8 > reserve) reserve = estimate + 8;
  }

  FILE* in = 0;
  if (!o.input.empty()) {
    if (o.input == "-") {
      in = stdin;
      avicapture::SetBinaryInput(stdin);
    } else if (!(in = fopen(o.input.c_str(), "rb"))) {
      return Fail("cannot read " + o.input + ": " + strerror(errno), 2);
    }
  }
  error = CheckNotAnInput(o.output, in, o.input == "-" ? "standard input" : "--input " + o.input);
  for (size_t k = 0; error.empty() && k < audio.size(); ++k)
    error = CheckNotAnInput(o.output, audio[k].file, "--audio-input " + audio[k].fileName);
  if (!error.empty()) return Fail(error, 2);

  std::vector<uint8_t> frame;
  std::unique_ptr<avicapture::VideoPattern> pattern;
  try {
    frame.resize(static_cast<size_t>(frameBytes));
    if (video && !in)
      pattern.reset(new avicapture::VideoPattern(o.type, o.width, o.height, frame.size()));
  } catch (const std::bad_alloc&) {
    return Fail("not enough memory for video frames of " + std::to_string(o.width) + "x" +
                    std::to_string(o.height) + " (" + std::to_string(frameBytes) + " bytes each)",
                2);
  }
  // Frame 0 stays in the buffer, which is why the loop reads again from n = 1 on.
  if (in) error = ReadFirstFrame(o, in, &frame);
  if (!error.empty()) return Fail(error, 2);

  // Installed after the first read and before Open: until here a signal ends the program the usual
  // way, with no output to close, and from here on the loop notices it between frames and goes on
  // to Close.
  avicapture::InstallStopHandlers();
  IOrvella* writer = CreateOrvella();
  if (!writer) return Fail("out of memory", 2);
  if (o.sync) OrvellaSetDurability(writer, ORVELLA_DURABILITY_SYNC);
  if (!writer->Open(o.output.c_str(), *param)) {
    writer->Release();
    return Fail("cannot create " + o.output, 2);
  }
  param.reset();

  Capture capture(o, writer, reserve);
  const std::chrono::duration<double> period(double(avicapture::RateDenominator(o.ntsc)) /
                                             avicapture::RateNumerator(o.ntsc));
  bool interrupted = false, inputEnded = false;
  uint64_t& n = capture.frame_;
  for (; requested < 0 || n < uint64_t(requested); ++n) {
    if (avicapture::StopRequested()) {
      interrupted = true;
      break;
    }
    // Sleeps to an absolute time, start plus n periods, so delays do not add up: NTSC frame 30 is
    // due 1.001 s after the start however long the earlier ones took.
    if (o.realtime)
      std::this_thread::sleep_until(
          capture.start_ +
          std::chrono::duration_cast<std::chrono::steady_clock::duration>(period * double(n)));
    // Read before anything of frame n is written, so that an ended input adds no audio beyond the
    // last video frame.
    if (in && n > 0 && !ReadFrame(in, &frame, n)) {
      inputEnded = true;
      break;
    }
    if (pattern) pattern->Render(n, frame.data());
    bool written = !video || capture.Deliver(frame.data(), uint32_t(frame.size()), 0);
    if (written) written = WriteAudio(&capture, &audio, firstAudio, n);
    capture.Progress(false);
    if (!written || capture.stopped_) {
      // break skips the loop's own increment, so the frame just handled is counted here; a limit
      // on the last frame then still gives n == requested.
      ++n;
      break;
    }
  }
  capture.Progress(true);
  bool closed = writer->Close();
  writer->Release();
  if (in && in != stdin) fclose(in);
  for (AudioStream& a : audio)
    if (a.file) fclose(a.file);

  unsigned segments = 0;
  uint64_t length = 0;
  // Reads the finished file back for the real segment count, since the progress figure is an
  // estimate; a failed Close skips it.
  bool walked = closed && avicapture::CountSegments(o.output, &segments, &length);
  if (!closed)
    fprintf(stderr, "avicapture: closing %s failed: its headers or indexes are missing\n",
            o.output.c_str());
  else if (!walked)
    fprintf(stderr, "avicapture: %s does not read back as a RIFF file\n", o.output.c_str());
  if (inputEnded && requested >= 0)
    fprintf(stderr, "avicapture: the input ended after %llu of %lld frames\n",
            (unsigned long long)n, (long long)requested);
  if (capture.progress_ && walked)
    fprintf(stderr, "%s: %llu frames, %llu bytes, %u segment%s (%s)%s\n", o.output.c_str(),
            (unsigned long long)n, (unsigned long long)length, segments, segments == 1 ? "" : "s",
            o.openDml ? "OpenDML" : "AVI 1.0", interrupted ? ", interrupted" : "");

  if (!closed || !walked || capture.lost_ || capture.stopped_) {
    // A stop at a limit on the very last sample still wrote everything.
    bool everything = requested >= 0 && n == uint64_t(requested) && !inputEnded;
    // total comes from the same formula as due, so after the last requested frame a complete
    // stream has emitted exactly total.
    for (const AudioStream& a : audio) everything = everything && a.emitted == a.total;
    if (!closed || !walked || capture.lost_ || !everything) return 1;
  }
  // 130 is 128 plus the number of SIGINT, the shell's convention; a failure above takes precedence
  // over it.
  if (interrupted) return 130;
  return inputEnded && requested >= 0 ? 1 : 0;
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
