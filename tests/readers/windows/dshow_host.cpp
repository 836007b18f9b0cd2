// A DirectShow host: each file through the File Source and the AVI
// splitter, every output pin into a sample grabber and a null renderer,
// run without a clock. Prints what such a host sees: the samples of the
// video and audio pins, the video's sync points, and the graph's duration.
//
// Usage: dshow_host FILE...
// One line per file:
//   FILE video=N keys=K audio=A duration_ms=D
// or FILE error=STEP:HRESULT.
#include <stdio.h>
#include <windows.h>
#include <dshow.h>
#include <qedit.h>

namespace {

const CLSID kSampleGrabber = {0xC1F400A0, 0x3F08, 0x11d3, {0x9F, 0x0B, 0x00, 0x60, 0x08, 0x03, 0x9E, 0x37}};
const CLSID kNullRenderer = {0xC1F400A4, 0x3F08, 0x11d3, {0x9F, 0x0B, 0x00, 0x60, 0x08, 0x03, 0x9E, 0x37}};

// Counts what reaches one grabber; lives on the stack of Probe.
class Counter : public ISampleGrabberCB {
 public:
  // The grabber's callback raises these while the graph runs. Probe adds them up only after
  // stopping the graph, so they need no lock.
  long samples = 0, keys = 0;
  STDMETHODIMP QueryInterface(REFIID iid, void** out) override {
    if (iid == IID_IUnknown || iid == IID_ISampleGrabberCB) {
      *out = static_cast<ISampleGrabberCB*>(this);
      return S_OK;
    }
    *out = NULL;
    return E_NOINTERFACE;
  }
  // The counts are fixed because the object is a local of Probe: no Release may ever reach zero or
  // delete it.
  STDMETHODIMP_(ULONG) AddRef() override { return 2; }
  STDMETHODIMP_(ULONG) Release() override { return 1; }
  // IsSyncPoint answers S_FALSE for a sample that is not a sync point, and that is a success code
  // too, so the test must compare with S_OK rather than use SUCCEEDED.
  STDMETHODIMP SampleCB(double, IMediaSample* sample) override {
    ++samples;
    if (sample->IsSyncPoint() == S_OK) ++keys;
    return S_OK;
  }
  // The interface demands this method, but the grabber does not call it: Probe passes 0 to
  // SetCallback, which selects SampleCB.
  STDMETHODIMP BufferCB(double, BYTE*, long) override { return S_OK; }
};

// The pin returned carries a reference that belongs to the caller. NULL means that the enumeration
// failed or no pin has the wanted direction; resetting pin after each mismatch keeps a released
// pointer from being returned.
IPin* FirstPin(IBaseFilter* filter, PIN_DIRECTION want) {
  IEnumPins* pins = NULL;
  IPin* pin = NULL;
  if (FAILED(filter->EnumPins(&pins))) return NULL;
  while (pins->Next(1, &pin, NULL) == S_OK) {
    PIN_DIRECTION d;
    pin->QueryDirection(&d);
    if (d == want) break;
    pin->Release();
    pin = NULL;
  }
  pins->Release();
  return pin;
}

// Only the first media type the pin offers decides. A pin that offers none counts as audio in
// Probe.
bool IsVideo(IPin* pin) {
  IEnumMediaTypes* types = NULL;
  AM_MEDIA_TYPE* type = NULL;
  bool video = false;
  if (SUCCEEDED(pin->EnumMediaTypes(&types)) && types->Next(1, &type, NULL) == S_OK) {
    video = type->majortype == MEDIATYPE_Video;
    // The enumerator hands over ownership of the type: its format block and its pUnk have to go
    // before the structure that points to them.
    if (type->cbFormat) CoTaskMemFree(type->pbFormat);
    if (type->pUnk) type->pUnk->Release();
    CoTaskMemFree(type);
  }
  if (types) types->Release();
  return video;
}

// Works only inside a void function with a variable named path, since a failure prints the file's
// error line and returns. S_FALSE passes, which matters for Run: it may return that while the
// graph is still changing state.
#define CHECK(step, call)                                              \
  do {                                                                 \
    HRESULT hr_ = (call);                                              \
    if (FAILED(hr_)) {                                                 \
      printf("%s error=%s:0x%08lx\n", path, step, (unsigned long)hr_); \
      return;                                                          \
    }                                                                  \
  } while (0)

void Probe(const char* path) {
  wchar_t wide[MAX_PATH];
  MultiByteToWideChar(CP_ACP, 0, path, -1, wide, MAX_PATH);
  IGraphBuilder* graph = NULL;
  IBaseFilter *source = NULL, *splitter = NULL;
  CHECK("graph", CoCreateInstance(CLSID_FilterGraph, NULL, CLSCTX_INPROC_SERVER, IID_IGraphBuilder,
                                  reinterpret_cast<void**>(&graph)));
  CHECK("source", graph->AddSourceFilter(wide, L"source", &source));
  CHECK("splitter", CoCreateInstance(CLSID_AviSplitter, NULL, CLSCTX_INPROC_SERVER,
                                     IID_IBaseFilter, reinterpret_cast<void**>(&splitter)));
  CHECK("add", graph->AddFilter(splitter, L"splitter"));
  // This connection must come before the output pins are enumerated: the splitter creates them
  // from the file's headers once its input is connected.
  CHECK("connect", graph->ConnectDirect(FirstPin(source, PINDIR_OUTPUT),
                                        FirstPin(splitter, PINDIR_INPUT), NULL));
  Counter counters[16];
  bool video[16] = {};
  int n = 0;
  IEnumPins* pins = NULL;
  IPin* pin = NULL;
  CHECK("pins", splitter->EnumPins(&pins));
  // The bound is tested before Next, so n stays a valid index into both arrays and no pin is
  // fetched that has no counter.
  while (n < 16 && pins->Next(1, &pin, NULL) == S_OK) {
    PIN_DIRECTION d;
    pin->QueryDirection(&d);
    if (d != PINDIR_OUTPUT) continue;
    IBaseFilter *grabber = NULL, *sink = NULL;
    ISampleGrabber* grab = NULL;
    CHECK("grabber", CoCreateInstance(kSampleGrabber, NULL, CLSCTX_INPROC_SERVER, IID_IBaseFilter,
                                      reinterpret_cast<void**>(&grabber)));
    CHECK("sink", CoCreateInstance(kNullRenderer, NULL, CLSCTX_INPROC_SERVER, IID_IBaseFilter,
                                   reinterpret_cast<void**>(&sink)));
    CHECK("add grabber", graph->AddFilter(grabber, NULL));
    CHECK("add sink", graph->AddFilter(sink, NULL));
    grabber->QueryInterface(IID_ISampleGrabber, reinterpret_cast<void**>(&grab));
    grab->SetCallback(&counters[n], 0);
    video[n] = IsVideo(pin);
    // Any type of the pin's kind, decoded or not: no decoder stands between.
    AM_MEDIA_TYPE kind = {};
    kind.majortype = video[n] ? MEDIATYPE_Video : MEDIATYPE_Audio;
    // Must be set before the grabber is connected, because it is during the connection that the
    // grabber accepts or refuses a type.
    grab->SetMediaType(&kind);
    CHECK("connect grabber", graph->ConnectDirect(pin, FirstPin(grabber, PINDIR_INPUT), NULL));
    CHECK("connect sink", graph->ConnectDirect(FirstPin(grabber, PINDIR_OUTPUT),
                                               FirstPin(sink, PINDIR_INPUT), NULL));
    ++n;
  }
  IMediaFilter* filter = NULL;
  IMediaSeeking* seeking = NULL;
  IMediaControl* control = NULL;
  IMediaEvent* events = NULL;
  graph->QueryInterface(IID_IMediaFilter, reinterpret_cast<void**>(&filter));
  filter->SetSyncSource(NULL);  // as fast as it reads
  LONGLONG duration = -1;
  graph->QueryInterface(IID_IMediaSeeking, reinterpret_cast<void**>(&seeking));
  // The duration comes in units of 100 ns, hence the division by 10000 below: 40000000 prints as
  // 4000 ms. Without a seeking interface the -1 stays and prints as 0.
  if (seeking) seeking->GetDuration(&duration);
  graph->QueryInterface(IID_IMediaControl, reinterpret_cast<void**>(&control));
  graph->QueryInterface(IID_IMediaEvent, reinterpret_cast<void**>(&events));
  CHECK("run", control->Run());
  long code = 0;
  events->WaitForCompletion(30000, &code);
  // Stopping ends the delivery of samples, so the counters are final before they are summed.
  control->Stop();
  long videoSamples = 0, keys = 0, audioSamples = 0;
  for (int i = 0; i < n; ++i) {
    if (video[i]) {
      videoSamples += counters[i].samples;
      keys += counters[i].keys;
    } else {
      audioSamples += counters[i].samples;
    }
  }
  printf("%s video=%ld keys=%ld audio=%ld duration_ms=%ld\n", path, videoSamples, keys,
         audioSamples, static_cast<long>(duration / 10000));
}

}  // namespace

int main(int argc, char** argv) {
  // COM must be initialized on this thread before Probe creates its first object.
  CoInitialize(NULL);
  for (int i = 1; i < argc; ++i) Probe(argv[i]);
  fflush(stdout);
  return 0;
}
