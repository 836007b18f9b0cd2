#include "avi_header.h"

#include "base/le_bytes.h"
#include "read/header_fields.h"

namespace avirepair {

using orvella::GetU16;
using orvella::GetU32;

namespace {

// A header list larger than this is not one a writer made.
const uint32_t kMaxHeaderListSize = ReadWindow::kDefaultCapacity;
const uint32_t kAvihSize = 56;

bool Is(const uint8_t* p, const char* code) { return GetU32(p) == FourCC(code); }

uint64_t Padded(uint64_t size) { return size + (size & 1); }

// The children of one "strl" list: [p, end) in memory, at file offset base.
void ReadStreamList(const uint8_t* p, const uint8_t* end, uint64_t base, StreamHeader* stream,
                    bool* haveStrh) {
  bool sawStrf = false;
  while (end - p >= 8) {
    uint32_t size = GetU32(p + 4);
    if (size > static_cast<uint64_t>(end - p) - 8) break;
    const uint8_t* data = p + 8;
    uint64_t at = base;
    orvella::read::StreamHeader strh;
    if (Is(p, "strh") && size >= kAvihSize && orvella::read::DecodeStreamHeader(data, size, &strh)) {
      stream->type = GetU32(strh.type);
      stream->handler = GetU32(strh.handler);
      stream->length = strh.length;
      stream->sampleSize = strh.sampleSize;
      stream->strhData = at + 8;
      *haveStrh = true;
    } else if (Is(p, "strf")) {
      sawStrf = true;
      if (IsVideo(*stream) && size >= 20) stream->compression = GetU32(data + 16);
      if (IsAudio(*stream) && size >= 2) stream->compression = GetU16(data);
    } else if (Is(p, "indx") && size >= orvella::read::kIndexHeaderSize) {
      orvella::read::IndexHeader indx;
      orvella::read::DecodeIndexHeader(data, size, &indx);
      stream->indexArea = at;
      stream->indexAreaSize = size;
      stream->indexAreaIsIndx = true;
      stream->indxEntriesInUse = indx.entriesInUse;
    } else if (Is(p, "JUNK") && sawStrf && stream->indexArea == 0 && size >= 24) {
      stream->indexArea = at;
      stream->indexAreaSize = size;
    } else if (GetU32(p) == 0 && size == 0 && sawStrf && stream->indexArea == 0) {
      // A super index that was zeroed: its area is the run of zeros.
      size_t run = 0;
      while (run < static_cast<size_t>(end - p) && p[run] == 0) ++run;
      run &= ~static_cast<size_t>(1);
      if (run >= 32) {
        stream->indexArea = at;
        stream->indexAreaSize = static_cast<uint32_t>(run - 8);
      }
      p += run;
      base += run;
      if (run == 0) break;
      continue;
    }
    uint64_t step = 8 + Padded(size);
    if (step > static_cast<uint64_t>(end - p)) break;
    p += step;
    base += step;
  }
}

bool ReadHeaderList(const uint8_t* p, const uint8_t* end, uint64_t base, AviHeader* header,
                    std::string* error) {
  while (end - p >= 8) {
    uint32_t size = GetU32(p + 4);
    if (size > static_cast<uint64_t>(end - p) - 8) break;
    const uint8_t* data = p + 8;
    orvella::read::MainHeader avih;
    if (Is(p, "avih") && size >= kAvihSize && orvella::read::DecodeMainHeader(data, size, &avih)) {
      header->avihData = base + 8;
      header->avihFlags = avih.flags;
      header->totalFrames = avih.totalFrames;
    } else if (Is(p, "LIST") && size >= 4 && Is(data, "strl")) {
      if (header->streams.size() == kMaxStreams) {
        *error = "the header list describes more than 100 streams";
        return false;
      }
      StreamHeader stream;
      bool haveStrh = false;
      ReadStreamList(data + 4, data + size, base + 12, &stream, &haveStrh);
      if (!haveStrh) {
        *error = "a stream list has no readable stream header";
        return false;
      }
      header->streams.push_back(stream);
    } else if (Is(p, "LIST") && size >= 4 && Is(data, "odml")) {
      const uint8_t* q = data + 4;
      orvella::read::OdmlHeader dmlh;
      if (size >= 16 && Is(q, "dmlh") && GetU32(q + 4) >= 4 &&
          orvella::read::DecodeOdmlHeader(q + 8, GetU32(q + 4), &dmlh)) {
        header->dmlhData = base + 20;
        header->dmlhTotalFrames = dmlh.totalFrames;
      }
    }
    uint64_t step = 8 + Padded(size);
    if (step > static_cast<uint64_t>(end - p)) break;
    p += step;
    base += step;
  }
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
  uint64_t at = 12;
  while (true) {
    const uint8_t* p = window.Get(at, 12);
    if (!p) {
      *error = "no movi list follows the header list";
      return false;
    }
    uint32_t size = GetU32(p + 4);
    if (Is(p, "LIST") && Is(p + 8, "movi")) {
      header->movi = at;
      header->moviSize = size;
      break;
    }
    if (Is(p, "LIST") && Is(p + 8, "hdrl")) {
      if (size > kMaxHeaderListSize || size < 4) {
        *error = "the header list has an impossible size";
        return false;
      }
      const uint8_t* list = window.Get(at + 12, size - 4);
      if (!list) {
        *error = "the header list runs past the end of the file";
        return false;
      }
      header->hdrl = at;
      header->hdrlSize = size;
      if (!ReadHeaderList(list, list + (size - 4), at + 12, header, error)) return false;
    } else if (!((p[0] >= 'A' && p[0] <= 'Z') || (p[0] >= 'a' && p[0] <= 'z'))) {
      *error = "unreadable data between the header list and the movi list";
      return false;
    }
    at += 8 + Padded(size);
  }
  if (header->hdrl == 0) {
    *error = "the file has no header list (hdrl)";
    return false;
  }
  return true;
}

}  // namespace avirepair
