/*
 * Reads the front of an AVI file into an AviHeader, keeping both decoded values and the file
 * offsets of fields a repair may rewrite. ReadAviHeader walks the top-level chunks until the first
 * movi list and hands the header list, held in memory as one block, to ReadHeaderList, which
 * passes each stream list on to ReadStreamList. Positions inside that block become file offsets by
 * adding base, the offset of its first byte. A failure at any level sets the error text and ends
 * the whole read, and the header may then be partly filled.
 */
#include "avi_header.h"

#include <string.h>

#include "base/le_bytes.h"
#include "read/header_fields.h"
#include "read/list_walk.h"

namespace avirepair {

using orvella::GetU16;
using orvella::GetU32;

namespace {

// A header list larger than this is not one a writer made.
const uint32_t kMaxHeaderListSize = ReadWindow::kDefaultCapacity;

bool Is(const uint8_t* p, const char* code) { return GetU32(p) == FourCC(code); }

using orvella::read::ChunkHeader;
using orvella::read::ListWalk;
using orvella::read::MemorySource;
using orvella::read::PadByte;

// The children of one "strl" list: [begin, end) of list, which lies at file
// offset base. False, with *error, for a format that is missing or too short
// for its structure: the codec (and so the key-frame rule) would be guessed.
bool ReadStreamList(const uint8_t* list, size_t begin, size_t end, uint64_t base,
                    StreamHeader* stream, bool* haveStrh, std::string* error) {
  MemorySource source(list, end);
  ListWalk walk(source, begin, end, PadByte::kAlways);
  ChunkHeader c;
  bool sawStrf = false;
  // A truncated child ends the walk without an error of its own; the checks after the loop decide
  // whether enough was read.
  while (walk.Next(&c) && !c.truncated()) {
    const uint8_t* data = list + c.data();
    const size_t size = c.size;
    const uint64_t at = base + c.at;
    orvella::read::StreamHeader strh;
    orvella::read::BitmapInfo video;
    orvella::read::WaveFormat audio;
    orvella::read::IndexHeader indx;
    if (c.Is("strh") && orvella::read::DecodeStreamHeader(data, size, &strh)) {
      stream->type = GetU32(strh.type);
      stream->handler = GetU32(strh.handler);
      stream->length = strh.length;
      stream->sampleSize = strh.sampleSize;
      stream->strhData = at + 8;
      *haveStrh = true;
    } else if (c.Is("strf")) {
      sawStrf = true;
      // The format is judged by the type that strh stored, so strh has to come first. Before it
      // the type is 0, and the format is neither length-checked nor decoded.
      const bool isVideo = IsVideo(*stream), isAudio = IsAudio(*stream);
      if ((isVideo && !orvella::read::DecodeBitmapInfo(data, size, &video)) ||
          (isAudio && !orvella::read::DecodeWaveFormat(data, size, &audio))) {
        *error = std::string("a stream's format (strf) of ") + std::to_string(size) +
                 " bytes is shorter than a " +
                 (isVideo ? "BITMAPINFOHEADER (40 bytes)" : "WAVEFORMAT (14 bytes)");
        return false;
      }
      if (isVideo) stream->compression = video.compression;
      if (isAudio) stream->compression = audio.formatTag;
    } else if (c.Is("indx") && orvella::read::DecodeIndexHeader(data, size, &indx)) {
      // An indx replaces an area already taken from JUNK, whereas JUNK or zeros are taken only
      // while no area is known.
      stream->indexArea = at;
      stream->indexAreaSize = c.size;
      stream->indexAreaIsIndx = true;
      stream->indxEntriesInUse = indx.entriesInUse;
    } else if (c.Is("JUNK") && sawStrf && stream->indexArea == 0 && size >= 24) {
      stream->indexArea = at;
      stream->indexAreaSize = c.size;
    } else if (GetU32(c.id) == 0 && size == 0 && sawStrf && stream->indexArea == 0) {
      // A super index that was zeroed: its area is the run of zeros.
      size_t run = 0;
      while (run < end - c.at && list[c.at + run] == 0) ++run;
      // Rounded down to an even length so that the walk resumes on a chunk boundary. A run of 41
      // zeros counts as 40 and gives an area size of 32, the 8 header bytes being left out. The
      // minimum of 32 matches the 24 data bytes asked of JUNK.
      run &= ~static_cast<size_t>(1);
      if (run >= 32) {
        stream->indexArea = at;
        stream->indexAreaSize = static_cast<uint32_t>(run - 8);
      }
      // The id and size just matched are zeros, so run is at least 8 and the walk moves forward
      // even when the run is too short to be an area.
      walk.SkipTo(c.at + run);
    }
  }
  if (*haveStrh && !sawStrf) {
    *error = "a stream list has no format (strf)";
    return false;
  }
  return true;
}

// The chunks of the header list: its size bytes after "hdrl", at file
// offset base.
bool ReadHeaderList(const uint8_t* hdrl, size_t size, uint64_t base, AviHeader* header,
                    std::string* error) {
  MemorySource source(hdrl, size);
  ListWalk walk(source, 0, size, PadByte::kAlways);
  ChunkHeader c;
  while (walk.Next(&c) && !c.truncated()) {
    const uint8_t* data = hdrl + c.data();
    orvella::read::MainHeader avih;
    if (c.Is("avih") && orvella::read::DecodeMainHeader(data, c.size, &avih)) {
      // With the hdrl list at offset 12, base is 24, and an avih that comes first has its data at
      // 24 + 8 = 32.
      header->avihData = base + c.data();
      header->avihFlags = avih.flags;
      header->totalFrames = avih.totalFrames;
    } else if (c.IsList("strl")) {
      if (header->streams.size() == kMaxStreams) {
        *error = "the header list describes more than 100 streams";
        return false;
      }
      StreamHeader stream;
      bool haveStrh = false;
      // The children start after "LIST", the size and the form code, 12 bytes in. Their positions
      // still count from the start of hdrl, so base is passed unchanged.
      if (!ReadStreamList(hdrl, c.at + 12, c.data() + c.size, base, &stream, &haveStrh, error))
        return false;
      if (!haveStrh) {
        *error = "a stream list has no readable stream header";
        return false;
      }
      header->streams.push_back(stream);
    } else if (c.IsList("odml")) {
      // Its first chunk only.
      ListWalk odml(source, c.at + 12, c.data() + c.size, PadByte::kAlways);
      ChunkHeader d;
      orvella::read::OdmlHeader dmlh;
      if (odml.Next(&d) && d.Is("dmlh") && !d.truncated() &&
          orvella::read::DecodeOdmlHeader(hdrl + d.data(), d.size, &dmlh)) {
        header->dmlhData = base + d.data();
        header->dmlhTotalFrames = dmlh.totalFrames;
      }
    }
  }
  // Zero can mean "not found" because a real offset lies behind the RIFF header.
  if (header->avihData == 0) {
    *error = "the header list has no main header (avih)";
    return false;
  }
  if (header->streams.empty()) {
    *error = "the header list describes no stream";
    return false;
  }
  return true;
}

}  // namespace

bool IsVideo(const StreamHeader& stream) { return stream.type == FourCC("vids"); }
bool IsAudio(const StreamHeader& stream) { return stream.type == FourCC("auds"); }

// The lowest byte comes first: 0x34363248 gives "H264". Bytes outside printable ASCII become dots,
// so a format tag of 1 gives "....".
std::string FourCCText(uint32_t code) {
  std::string text;
  for (int i = 0; i < 4; ++i) {
    char c = static_cast<char>(code >> (8 * i));
    text += (c >= 32 && c < 127) ? c : '.';
  }
  return text;
}

bool ReadAviHeader(ReadWindow& window, AviHeader* header, std::string* error) {
  *header = AviHeader();
  const uint8_t* riff = window.Get(0, 12);
  if (!riff || !Is(riff, "RIFF") || !Is(riff + 8, "AVI ")) {
    *error = "the file does not start with a RIFF AVI header";
    return false;
  }
  header->riffSize = GetU32(riff + 4);
  // Top-level chunks up to the first "movi" list, whatever the RIFF size
  // says: it is one of the fields a broken file gets wrong.
  WindowSource source(window);
  ListWalk walk(source, 12, window.size(), PadByte::kAlways);
  ChunkHeader c;
  while (true) {
    if (!walk.Next(&c) || c.room < 4) {
      *error = "no movi list follows the header list";
      return false;
    }
    // Ends the walk, so a header list behind the movi list is not seen. The size is stored
    // unchecked.
    if (c.Is("LIST") && memcmp(c.form, "movi", 4) == 0) {
      header->movi = c.at;
      header->moviSize = c.size;
      break;
    }
    if (c.Is("LIST") && memcmp(c.form, "hdrl", 4) == 0) {
      // Below 4, the subtraction of the form code would wrap around to a huge length.
      if (c.size > kMaxHeaderListSize || c.size < 4) {
        *error = "the header list has an impossible size";
        return false;
      }
      // ReadHeaderList works on this block alone and not on the window, so the pointer has to stay
      // valid only until it returns.
      const uint8_t* list = window.Get(c.at + 12, c.size - 4);
      if (!list) {
        *error = "the header list runs past the end of the file";
        return false;
      }
      header->hdrl = c.at;
      header->hdrlSize = c.size;
      if (!ReadHeaderList(list, c.size - 4, c.at + 12, header, error)) return false;
    } else if (!((c.id[0] >= 'A' && c.id[0] <= 'Z') || (c.id[0] >= 'a' && c.id[0] <= 'z'))) {
      *error = "unreadable data between the header list and the movi list";
      // Only the first id byte is tested: JUNK or another LIST is stepped over, while a zero byte
      // stops the read.
      return false;
    }
  }
  if (header->hdrl == 0) {
    *error = "the file has no header list (hdrl)";
    return false;
  }
  return true;
}

}  // namespace avirepair
