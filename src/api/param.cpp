// Orvella::Param: the host's description of a file's streams.
#include <string.h>

#include <new>

#include "../../include/orvella.h"
#include "../base/avi_format.h"
#include "../format/media_type_header.h"
#include "../format/pcm_format.h"
#include "describe_stream_info.h"
#include "shared_stream_info.h"

namespace Orvella {

namespace {

using orvella::SharedStreamInfo;

// What a Param whose record could not be allocated shows: no streams.
const StreamInfo kNoStreams = {false, false, 0, 0, 0, 0, 0};

}  // namespace

Param::Param(MediaType mediaType, bool ntsc, unsigned long width,
             unsigned long height, bool openDml)
    : info_(SharedStreamInfo::Create(ntsc, openDml)) {
  if (!info_ || mediaType == NoVideo) return;
  orvella::VideoHeader header;
  orvella::FillVideoHeader(orvella::VideoTypeOf(mediaType), ntsc, width, height, &header);
  static_cast<SharedStreamInfo*>(info_)->SetVideoFormat(orvella::HostVideoHeader(header));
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
  orvella::WaveFormat format;
  if (!info_ || !orvella::MakePcmFormat(channels, samplesPerSec, bitsPerSample, &format))
    return false;
  return static_cast<SharedStreamInfo*>(info_)->AddAudioFormat(
      orvella::HostWaveFormat(format), static_cast<uint32_t>(chunkRate));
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
      !orvella::FieldsHoldTheirValues(f.nChannels, f.wBitsPerSample, f.nSamplesPerSec, f.nBlockAlign))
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
