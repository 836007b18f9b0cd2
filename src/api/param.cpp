// Orvella::Param: the host's description of a file's streams.
#include <string.h>

#include <new>

#include "../../include/orvella.h"
#include "../index/avi_format.h"
#include "shared_stream_info.h"

namespace Orvella {

namespace {

using orvella::SharedStreamInfo;

// What a Param whose record could not be allocated shows: no streams.
const StreamInfo kNoStreams = {false, false, 0, 0, 0, 0, 0};

// Whether a format's block alignment (16 bits) and its byte rates (32 bits,
// and dwRate = nBlockAlign x nSamplesPerSec in the stream header) can hold
// the values the channels, sample size and rate give.
bool FieldsHoldTheirValues(uint32_t channels, uint32_t bitsPerSample, uint64_t samplesPerSec,
                           uint64_t blockAlign) {
  const uint64_t bitsPerFrame = static_cast<uint64_t>(channels) * bitsPerSample;
  return bitsPerFrame / 8 <= 0xFFFFu && samplesPerSec <= 0xFFFFFFFFu &&
         bitsPerFrame * samplesPerSec / 8 <= 0xFFFFFFFFu &&
         blockAlign * samplesPerSec <= 0xFFFFFFFFu;
}

uint32_t FourCC(const char* code) {
  return static_cast<uint32_t>(static_cast<unsigned char>(code[0])) |
         (static_cast<uint32_t>(static_cast<unsigned char>(code[1])) << 8) |
         (static_cast<uint32_t>(static_cast<unsigned char>(code[2])) << 16) |
         (static_cast<uint32_t>(static_cast<unsigned char>(code[3])) << 24);
}

void FillVideoHeader(MediaType mediaType, bool ntsc, unsigned long width,
                     unsigned long height, BITMAPINFOHEADER* h) {
  memset(h, 0, sizeof *h);
  h->biSize = 40;
  h->biPlanes = 1;
  uint32_t w = static_cast<uint32_t>(width);
  uint32_t ht = static_cast<uint32_t>(height);
  uint16_t bits = 24;
  uint32_t compression = 0;  // BI_RGB
  switch (mediaType) {
    case DV:
      h->biWidth = 720;
      h->biHeight = ntsc ? 480 : 576;
      h->biBitCount = 24;
      h->biCompression = FourCC("dvsd");
      h->biSizeImage = ntsc ? 120000 : 144000;
      return;
    case YUY2: bits = 16, compression = FourCC("YUY2"); break;
    case RGB32: bits = 32; break;
    case UYVY: bits = 16, compression = FourCC("UYVY"); break;
    case YV12: bits = 12, compression = FourCC("YV12"); break;
    default: break;  // RGB24 and every unknown value
  }
  h->biWidth = static_cast<int>(w);
  h->biHeight = static_cast<int>(ht);
  h->biBitCount = bits;
  h->biCompression = compression;
  // Packed rows, no padding; the product is taken in 32 bits.
  h->biSizeImage = bits * w * ht / 8;
}

}  // namespace

Param::Param(MediaType mediaType, bool ntsc, unsigned long width,
             unsigned long height, bool openDml)
    : info_(SharedStreamInfo::Create(ntsc, openDml)) {
  if (!info_ || mediaType == NoVideo) return;
  BITMAPINFOHEADER header;
  FillVideoHeader(mediaType, ntsc, width, height, &header);
  static_cast<SharedStreamInfo*>(info_)->SetVideoFormat(header);
}

Param::~Param() { SharedStreamInfo::DropReference(info_); }

Param::Param(const Param& other) : info_(other.info_) {
  SharedStreamInfo::AddReference(info_);
}

Param& Param::operator=(const Param& other) {
  if (info_ != other.info_) {
    SharedStreamInfo::DropReference(info_);
    info_ = other.info_;
    SharedStreamInfo::AddReference(info_);
  }
  return *this;
}

bool Param::SetAudioParam(unsigned short channels, unsigned long samplesPerSec,
                          unsigned short bitsPerSample,
                          unsigned long chunkRate) {
  // A zero here would give readers a zero rate and make every length
  // computed at close divide by zero.
  uint16_t blockAlign =
      static_cast<uint16_t>(static_cast<uint32_t>(channels) * bitsPerSample / 8);
  if (!info_ || channels == 0 || bitsPerSample == 0 || samplesPerSec == 0 ||
      blockAlign == 0 || !FieldsHoldTheirValues(channels, bitsPerSample, samplesPerSec, blockAlign))
    return false;
  WAVEFORMATEX format;
  format.wFormatTag = orvella::kWaveFormatPcm;
  format.nChannels = channels;
  format.nSamplesPerSec = static_cast<uint32_t>(samplesPerSec);
  format.nAvgBytesPerSec = static_cast<uint32_t>(
      static_cast<uint64_t>(channels) * bitsPerSample * samplesPerSec / 8);
  format.nBlockAlign = blockAlign;
  format.wBitsPerSample = bitsPerSample;
  format.cbSize = 0;
  return static_cast<SharedStreamInfo*>(info_)->AddAudioFormat(
      format, static_cast<uint32_t>(chunkRate));
}

bool Param::SetMultiChannelAudioParam(WAVEFORMATEXTENSIBLE* format,
                                      unsigned long chunkRate) {
  if (!info_ || !format) return false;
  const WAVEFORMATEX& f = format->Format;
  if (f.wFormatTag != orvella::kWaveFormatExtensible || f.nChannels <= 2 ||
      f.cbSize < orvella::kMaxExtensibleCbSize)
    return false;
  // Only the 40 bytes of the structure are stored, so a longer extension
  // could not be written whole; zero fields would give readers no rate and
  // make the lengths at close divide by zero.
  if (f.cbSize > orvella::kMaxExtensibleCbSize || f.nSamplesPerSec == 0 ||
      f.wBitsPerSample == 0 || f.nBlockAlign == 0 ||
      !FieldsHoldTheirValues(f.nChannels, f.wBitsPerSample, f.nSamplesPerSec, f.nBlockAlign))
    return false;
  WAVEFORMATEXTENSIBLE copy;
  memcpy(&copy, format, sizeof copy);
  return static_cast<SharedStreamInfo*>(info_)->AddAudioFormat(
      copy.Format, static_cast<uint32_t>(chunkRate));
}

// The destructor is not virtual by design (hosts see a fixed table), and
// Params are never derived from inside the library.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdelete-non-virtual-dtor"
void Param::Release() { delete this; }
#pragma GCC diagnostic pop

const StreamInfo& Param::GetStreamInfo() const {
  return info_ ? *info_ : kNoStreams;
}

}  // namespace Orvella

extern "C" ORVELLA_API Orvella::Param* CreateParam(Orvella::MediaType mediaType,
                                                   bool ntsc,
                                                   unsigned long width,
                                                   unsigned long height,
                                                   bool openDml) {
  Orvella::Param* param = new (std::nothrow)
      Orvella::Param(mediaType, ntsc, width, height, openDml);
  if (!param) return 0;
  const Orvella::StreamInfo& info = param->GetStreamInfo();
  // The constructor cannot report a record or video header it could not
  // allocate; a Param missing either is not handed out.
  if (&info == &Orvella::kNoStreams ||
      (mediaType != Orvella::NoVideo && info.videoFormat == 0)) {
    param->Release();
    return 0;
  }
  return param;
}
