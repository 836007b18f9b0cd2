// The RIFF tree of any AVI file, with the headers decoded, as text or JSON.
// It reads other muxers' files too (pad bytes after odd chunks, "rec " lists,
// "INFO" lists) and never trusts a size: a chunk that claims more than its
// parent holds is shown as truncated and read only as far as the bytes go.
// Long lists are cut short: past a few thousand chunks, the rest are counted
// per chunk id, except for index chunks, which are always shown.
#include <map>
#include <string>
#include <vector>

#include "avi_check.h"
#include "byte_view.h"
#include "read/list_walk.h"
#include "read/header_fields.h"

namespace avicheck {

namespace {

// Turns a view of a RIFF file into a tree of nodes and renders it together with the check's
// verdict. Inspect runs the check first, then lets TreeReader walk the chunks, which calls itself
// for nested lists and decodes other bodies into named fields. Attach then hangs the problem and
// the warnings on the nodes whose bytes hold them, and this has to happen before TextTree or
// JsonTree writes the result. Text fields keep the raw file bytes until rendering, so both outputs
// can come from the same tree.
const size_t kListedPerList = 2000;  // chunks shown in one list before counting
// Past kListedPerList, up to this many further lists and index chunks still get a node of their
// own.
const size_t kIndexChunksPerList = 64;
const size_t kNodeBudget = 20000;  // chunks shown in the whole tree
// Bounds the recursion of ReadList, and with it that of the renderers and Attach, which go down
// the same tree.
const int kMaxDepth = 24;
const size_t kRecordsShown = 8;  // super index records decoded per indx
// Further ids are added up under "(other)", so a file full of junk ids cannot grow the map without
// end.
const size_t kCountedIds = 32;   // distinct ids named in a count

// A decoded header field; text values hold the file's bytes as they are and
// are escaped by each renderer.
struct Field {
  std::string name;
  std::string value;
  // True when value is a plain decimal number, which JSON then carries without quotes.
  bool number;
};

// One shown chunk, or a run of hidden ones. A run uses offset, hiddenCount and hiddenIds; its id
// stays empty.
struct Node {
  std::string id, form;
  // Where the chunk's header starts; for a run, the header of its first hidden chunk.
  uint64_t offset = 0;
  // The size the header claims, without the 8 header bytes, even when the parent holds less.
  uint64_t size = 0;
  std::string note;
  std::vector<Field> fields;
  std::vector<Node> children;
  // A run of chunks that were counted rather than shown.
  bool collapsed = false;
  uint64_t hiddenCount = 0;
  // Keyed by chunk id, or by id and form for a list, such as "LIST rec "; the map's order sorts
  // the output.
  std::map<std::string, uint64_t> hiddenIds;
  std::vector<std::string> findings;  // the check's, about bytes inside this node
};

// Leading zeros are dropped: 0x00000010 gives "0x10". The shift == 0 test keeps the last digit, so
// 0 gives "0x0".
std::string Hex(uint32_t v) {
  static const char kHex[] = "0123456789abcdef";
  std::string s = "0x";
  bool started = false;
  for (int shift = 28; shift >= 0; shift -= 4) {
    unsigned digit = (v >> shift) & 15;
    if (digit != 0 || started || shift == 0) {
      s += kHex[digit];
      started = true;
    }
  }
  return s;
}

// The last test takes in the OpenDML chunk indexes, named "ix" plus a stream number, such as
// "ix00".
bool IsIndexChunk(const std::string& id) {
  return id == "idx1" || id == "indx" || (id.size() == 4 && id[0] == 'i' && id[1] == 'x');
}

// Holds a reference to the view, which must outlive the reader. The node budget is not refilled
// between calls, so use one reader for one Read.
class TreeReader {
 public:
  explicit TreeReader(const ByteView& b) : b_(b) {}

  // *trailing says what follows the last whole chunk of the file, if anything.
  std::vector<Node> Read(std::string* trailing) {
    std::vector<Node> top;
    // The file is read as if it were one list without a form, so leftover bytes at the top level
    // end up in *trailing rather than on a node.
    ReadList(0, b_.size(), 0, "", &top, trailing);
    return top;
  }

 private:
  // Reads the chunks in [begin, end) into *out. `streamType` is the fccType
  // of the last "strh" seen in this list, for decoding the "strf" after it.
  void ReadList(uint64_t begin, uint64_t end, int depth, const std::string& form,
                std::vector<Node>* out, std::string* note) {
    size_t listed = 0, indexChunks = 0;
    // Points into *out, where a push_back may move the elements. It is set to null before a shown
    // node is pushed, so no run is reached through an old pointer.
    Node* collapsed = nullptr;
    std::string streamType;
    ViewSource source(b_);
    // Odd chunks are padded to even; files of older writers are not.
    orvella::read::ListWalk walk(source, begin, end, orvella::read::PadByte::kWhenZero);
    orvella::read::ChunkHeader c;
    while (walk.Next(&c)) {
      std::string id(reinterpret_cast<const char*>(c.id), 4);
      uint64_t bodyEnd = c.data() + c.dataSize();
      // The form must be both claimed and present: a "LIST" of size 2, or one cut off before its
      // form, is handled as a plain chunk.
      bool isList = (c.Is("RIFF") || c.Is("LIST")) && c.size >= 4 && c.room >= 4;
      std::string childForm = isList ? std::string(reinterpret_cast<const char*>(c.form), 4) : "";

      // With 5000 "00dc" chunks in a list and budget to spare, the first 2000 get nodes and 3000
      // are counted. An "ix00" after them still gets a node, as one of the 64 extra. Once the
      // budget is spent nothing more is shown, index chunks included.
      bool show = budget_ > 0 && (listed < kListedPerList || ((isList || IsIndexChunk(id)) &&
                                                              indexChunks < kIndexChunksPerList));
      if (show) {
        if (listed >= kListedPerList) ++indexChunks;
        ++listed;
        // Taken before the children are read, since they draw on the same budget.
        --budget_;
        // Ends the current run. A later hidden chunk starts a new one, so runs and shown nodes
        // stay in file order.
        collapsed = nullptr;
        out->push_back(Node());
        // The reference stays valid through the recursion below, which adds to node.children and
        // not to *out.
        Node& node = out->back();
        node.id = id;
        node.form = childForm;
        node.offset = c.at;
        node.size = c.size;
        // A size of 100 with room for 60 gives "runs 40 byte(s) past its parent".
        if (c.truncated())
          node.note = "runs " + std::to_string(c.size - c.room) + " byte(s) past its parent";
        if (isList) {
          // The children start behind the id, size and form, 12 bytes in. The nested call adds its
          // own trailing bytes to this node's note.
          if (depth < kMaxDepth)
            ReadList(c.at + 12, bodyEnd, depth + 1, childForm, &node.children, &node.note);
          else
            node.note = "nested too deep to show";
        } else {
          // streamType is local to this ReadList call, so a "strh" affects a "strf" in the same
          // list and not one in another stream's list.
          Decode(node, c.data(), bodyEnd, form, &streamType);
        }
      } else {
        if (collapsed == nullptr) {
          out->push_back(Node());
          collapsed = &out->back();
          collapsed->collapsed = true;
          collapsed->offset = c.at;
        }
        // A hidden list counts as one chunk; what it holds is not read.
        ++collapsed->hiddenCount;
        std::string key = isList ? id + " " + childForm : id;
        // An id already in the map goes on counting after the map is full, and the rest go to
        // "(other)", so the counts add up to hiddenCount.
        if (collapsed->hiddenIds.count(key) != 0 || collapsed->hiddenIds.size() < kCountedIds)
          ++collapsed->hiddenIds[key];
        else
          ++collapsed->hiddenIds["(other)"];
      }
    }
    // The note may already say that the list is truncated, hence the "; " between the two.
    if (walk.left() != 0)
      *note += (note->empty() ? "" : "; ") + std::to_string(walk.left()) + " trailing byte(s)";
  }

  void Num(Node& node, const char* name, uint64_t value) {
    node.fields.push_back(Field{name, std::to_string(value), true});
  }
  // Reads the 32 bits as a signed number: 0xffffffff shows as -1, and a top-down bitmap keeps its
  // negative biHeight.
  void Signed(Node& node, const char* name, uint32_t value) {
    node.fields.push_back(Field{name, std::to_string(static_cast<int32_t>(value)), true});
  }
  void Text(Node& node, const char* name, const std::string& value) {
    node.fields.push_back(Field{name, value, false});
  }
  void Code(Node& node, const char* name, uint64_t at) { Text(node, name, b_.Code(at)); }

  void Decode(Node& node, uint64_t p, uint64_t end, const std::string& listForm,
              std::string* streamType) {
    const uint64_t n = end - p;
    const std::string& id = node.id;
    // The fixed fields of the header chunks, decoded by the read layer.
    uint8_t head[64];
    // 64 bytes take in the 56-byte bodies of "avih" and "strh"; of a longer chunk just the start
    // is decoded. For a shorter one, got tells the decoders how much of head is filled.
    const size_t got = n < sizeof head ? static_cast<size_t>(n) : sizeof head;
    const bool have = b_.Get(p, head, got);
    auto code = [](const uint8_t* c) { return std::string(reinterpret_cast<const char*>(c), 4); };
    orvella::read::MainHeader avih;
    orvella::read::StreamHeader strh;
    orvella::read::BitmapInfo bih;
    orvella::read::WaveFormat wave;
    orvella::read::OdmlHeader odml;
    // Decoding is part of the condition, so a header its decoder turns down falls through to the
    // later tests and, outside an "INFO" list, ends up without fields.
    if (id == "avih" && have && orvella::read::DecodeMainHeader(head, got, &avih)) {
      Num(node, "dwMicroSecPerFrame", avih.microSecPerFrame);
      Num(node, "dwMaxBytesPerSec", avih.maxBytesPerSec);
      Num(node, "dwPaddingGranularity", avih.paddingGranularity);
      Text(node, "dwFlags", Hex(avih.flags));
      Num(node, "dwTotalFrames", avih.totalFrames);
      Num(node, "dwInitialFrames", avih.initialFrames);
      Num(node, "dwStreams", avih.streams);
      Num(node, "dwSuggestedBufferSize", avih.suggestedBufferSize);
      Num(node, "dwWidth", avih.width);
      Num(node, "dwHeight", avih.height);
    } else if (id == "strh" && have && orvella::read::DecodeStreamHeader(head, got, &strh)) {
      *streamType = code(strh.type);
      Text(node, "fccType", code(strh.type));
      Text(node, "fccHandler", code(strh.handler));
      Text(node, "dwFlags", Hex(strh.flags));
      Num(node, "wPriority", strh.priority);
      Num(node, "wLanguage", strh.language);
      Num(node, "dwInitialFrames", strh.initialFrames);
      Num(node, "dwScale", strh.scale);
      Num(node, "dwRate", strh.rate);
      Num(node, "dwStart", strh.start);
      Num(node, "dwLength", strh.length);
      Num(node, "dwSuggestedBufferSize", strh.suggestedBufferSize);
      Signed(node, "dwQuality", strh.quality);
      Num(node, "dwSampleSize", strh.sampleSize);
    } else if (id == "strf" && *streamType == "vids" && have &&
               orvella::read::DecodeBitmapInfo(head, got, &bih)) {
      Num(node, "biSize", bih.size);
      Signed(node, "biWidth", static_cast<uint32_t>(bih.width));
      Signed(node, "biHeight", static_cast<uint32_t>(bih.height));
      Num(node, "biPlanes", bih.planes);
      Num(node, "biBitCount", bih.bitCount);
      // Small values are numeric codes, such as 0 for BI_RGB. Larger ones are four characters,
      // such as "MJPG", taken from the raw bytes at offset 16, where biCompression sits.
      if (bih.compression < 256)
        Num(node, "biCompression", bih.compression);
      else
        Text(node, "biCompression", code(head + 16));
      Num(node, "biSizeImage", bih.sizeImage);
    } else if (id == "strf" && *streamType == "auds" && have &&
               orvella::read::DecodeWaveFormat(head, got, &wave)) {
      Text(node, "wFormatTag", Hex(wave.formatTag));
      Num(node, "nChannels", wave.channels);
      Num(node, "nSamplesPerSec", wave.samplesPerSec);
      Num(node, "nAvgBytesPerSec", wave.avgBytesPerSec);
      Num(node, "nBlockAlign", wave.blockAlign);
      // A short format chunk can end before these fields; leaving them out keeps a missing value
      // distinct from a stored 0.
      if (wave.hasBitsPerSample) Num(node, "wBitsPerSample", wave.bitsPerSample);
      if (wave.hasCbSize) Num(node, "cbSize", wave.cbSize);
      if (wave.extensible) {
        Num(node, "wValidBitsPerSample", wave.validBitsPerSample);
        Text(node, "dwChannelMask", Hex(wave.channelMask));
        // A GUID has 16 bytes; its first 32 bits are shown, and the dots stand for the rest.
        Text(node, "SubFormat", Hex(wave.subFormat) + "-...");
      }
    } else if (id == "dmlh" && have && orvella::read::DecodeOdmlHeader(head, got, &odml)) {
      Num(node, "dwTotalFrames", odml.totalFrames);
    } else if ((id == "indx" || (id[0] == 'i' && id[1] == 'x')) &&
               n >= orvella::read::kIndexHeaderSize) {
      DecodeIndex(node, p, n);
    } else if (id == "idx1") {
      // A record takes 16 bytes and a partial one at the end is not counted: 40 bytes give 2.
      Num(node, "records", n / 16);
      if (n >= 16) {
        Code(node, "first.ckid", p);
        Text(node, "first.dwFlags", Hex(b_.U32(p + 4)));
        Num(node, "first.dwChunkOffset", b_.U32(p + 8));
        Num(node, "first.dwChunkLength", b_.U32(p + 12));
      }
    } else if (id == "vprp" && n >= orvella::read::kVideoPropertiesMinSize) {
      // Two field descriptions past the fixed part.
      uint8_t vprp[orvella::read::kVideoPropertiesMinSize + 2 * orvella::read::kVideoFieldSize];
      const size_t m = n < sizeof vprp ? static_cast<size_t>(n) : sizeof vprp;
      orvella::read::VideoProperties v;
      if (!b_.Get(p, vprp, m) || !orvella::read::DecodeVideoProperties(vprp, m, &v)) return;
      Num(node, "VideoFormatToken", v.formatToken);
      Num(node, "VideoStandard", v.standard);
      Num(node, "dwVerticalRefreshRate", v.verticalRefreshRate);
      Num(node, "dwHTotalInT", v.hTotalInT);
      Num(node, "dwVTotalInLines", v.vTotalInLines);
      Text(node, "dwFrameAspectRatio",
           std::to_string(v.aspectNumerator) + ":" + std::to_string(v.aspectDenominator));
      Num(node, "dwFrameWidthInPixels", v.frameWidthInPixels);
      Num(node, "dwFrameHeightInLines", v.frameHeightInLines);
      Num(node, "nbFieldPerFrame", v.fieldsPerFrame);
      // Where each field's lines start tells the field order.
      static const char* const kStartLine[] = {"field0.VideoYValidStartLine",
                                               "field1.VideoYValidStartLine"};
      for (uint32_t f = 0; f < v.fieldsDescribed; ++f) Num(node, kStartLine[f], v.validStartLine[f]);
    } else if (id == "strn" || listForm == "INFO") {
      // Longer text is cut at 80 bytes. In an "INFO" list this branch takes whatever id the tests
      // above did not.
      uint8_t text[80];
      const size_t m = n < sizeof text ? static_cast<size_t>(n) : sizeof text;
      if (!b_.Get(p, text, m)) return;
      Text(node, "text",
           std::string(reinterpret_cast<const char*>(text), orvella::read::TextLength(text, m, m)));
    }
  }

  void DecodeIndex(Node& node, uint64_t p, uint64_t n) {
    uint8_t head[orvella::read::kIndexHeaderSize];
    orvella::read::IndexHeader index;
    if (!b_.Get(p, head, sizeof head) ||
        !orvella::read::DecodeIndexHeader(head, static_cast<size_t>(n), &index))
      return;
    const uint8_t type = index.type;
    // A count claimed by the file, so the loop below also holds it against the chunk's size.
    const uint32_t inUse = index.entriesInUse;
    Num(node, "wLongsPerEntry", index.longsPerEntry);
    Num(node, "bIndexSubType", index.subType);
    Num(node, "bIndexType", type);
    Num(node, "nEntriesInUse", inUse);
    Text(node, "dwChunkId", std::string(reinterpret_cast<const char*>(index.chunkId), 4));
    // Type 1 is an index of chunks: 8-byte entries behind a 24-byte header, hence the 32 bytes
    // needed for the first. Its offset counts from qwBaseOffset, and its size is in hex because
    // bit 31 marks a frame that is not a key frame.
    if (type == 1) {
      Num(node, "qwBaseOffset", index.baseOffset);
      if (n >= 32 && inUse > 0) {
        Num(node, "first.dwOffset", b_.U32(p + 24));
        Text(node, "first.dwSize", Hex(b_.U32(p + 28)));
      }
    } else if (type == 0) {
      // Type 0 is a super index with 16-byte records. Decode lets in chunks that hold the whole
      // index header, so the subtraction does not wrap. A body of 16376 bytes has room for 16352 /
      // 16 = 1022 records.
      uint64_t room = (n - 24) / 16;
      for (uint64_t j = 0; j < inUse && j < room && j < kRecordsShown; ++j) {
        uint64_t r = p + 24 + 16 * j;
        Text(node, ("record" + std::to_string(j)).c_str(),
             "offset " + std::to_string(b_.U64(r)) + " size " + std::to_string(b_.U32(r + 8)) +
                 " duration " + std::to_string(b_.U32(r + 12)));
      }
    }
  }

  const ByteView& b_;
  // Nodes that may still be shown, shared by the nested ReadList calls.
  size_t budget_ = kNodeBudget;
};

// ---- text -----------------------------------------------------------------

void CountsText(const Node& node, std::string& out) {
  bool first = true;
  for (const auto& kv : node.hiddenIds) {
    out += first ? "" : ", ";
    out += Printable(kv.first) + " " + std::to_string(kv.second);
    first = false;
  }
}

void TextTree(const std::vector<Node>& nodes, int depth, std::string& out) {
  const std::string indent(2 * static_cast<size_t>(depth), ' ');
  for (const Node& node : nodes) {
    if (node.collapsed) {
      out += indent + "... " + std::to_string(node.hiddenCount) + " more chunk(s) from @" +
             std::to_string(node.offset) + ": ";
      CountsText(node, out);
      out += "\n";
      continue;
    }
    out += indent + Printable(node.id);
    if (!node.form.empty()) out += " \"" + Printable(node.form) + "\"";
    out += " @" + std::to_string(node.offset) + " size " + std::to_string(node.size);
    if (!node.note.empty()) out += " (" + node.note + ")";
    out += "\n";
    if (!node.fields.empty()) {
      std::string line = indent + "    ";
      for (size_t i = 0; i < node.fields.size(); ++i) {
        const Field& field = node.fields[i];
        std::string item = field.name + "=" + (field.number ? field.value : Printable(field.value));
        // Breaks before an item that would take the line past 96 characters, not counting the
        // joining space. The first test keeps an item longer than that from leaving an empty line
        // before it.
        if (line.size() > indent.size() + 4 && line.size() + item.size() > 96) {
          out += line + "\n";
          line = indent + "    ";
        }
        line += (line.size() > indent.size() + 4 ? " " : "") + item;
      }
      out += line + "\n";
    }
    for (const std::string& finding : node.findings) out += indent + "  !! " + finding + "\n";
    TextTree(node.children, depth + 1, out);
  }
}

// ---- JSON -----------------------------------------------------------------

std::string J(const std::string& s) { return JsonString(s); }

void JsonTree(const std::vector<Node>& nodes, std::string& out) {
  out += "[";
  for (size_t i = 0; i < nodes.size(); ++i) {
    const Node& node = nodes[i];
    if (i) out += ",";
    if (node.collapsed) {
      // A run has "collapsed" in place of "id", which lets a script tell it from a chunk.
      out += "{\"collapsed\":" + std::to_string(node.hiddenCount) +
             ",\"offset\":" + std::to_string(node.offset) + ",\"counts\":{";
      bool first = true;
      for (const auto& kv : node.hiddenIds) {
        out += (first ? "" : ",") + J(kv.first) + ":" + std::to_string(kv.second);
        first = false;
      }
      out += "}}";
      continue;
    }
    out += "{\"id\":" + J(node.id);
    if (!node.form.empty()) out += ",\"form\":" + J(node.form);
    out += ",\"offset\":" + std::to_string(node.offset) + ",\"size\":" + std::to_string(node.size);
    if (!node.note.empty()) out += ",\"note\":" + J(node.note);
    if (!node.findings.empty()) {
      out += ",\"findings\":[";
      for (size_t f = 0; f < node.findings.size(); ++f) out += (f ? "," : "") + J(node.findings[f]);
      out += "]";
    }
    if (!node.fields.empty()) {
      out += ",\"fields\":{";
      for (size_t f = 0; f < node.fields.size(); ++f) {
        const Field& field = node.fields[f];
        out += (f ? "," : "") + J(field.name) + ":" + (field.number ? field.value : J(field.value));
      }
      out += "}";
    }
    // An empty list and one nested too deep both lack "children"; the note tells them apart.
    if (!node.children.empty()) {
      out += ",\"children\":";
      JsonTree(node.children, out);
    }
    out += "}";
  }
  out += "]";
}

}  // namespace

// Puts a finding on the deepest shown node whose bytes hold its offset;
// false when no node does.
bool Attach(std::vector<Node>& nodes, uint64_t at, const std::string& text) {
  for (Node& node : nodes) {
    // The range is the 8-byte header plus the claimed size: a node at 12 with size 100 holds
    // offsets 12 to 119. Testing at < node.offset first keeps the unsigned subtraction from
    // wrapping. Runs are skipped, so a finding inside one goes to the list around it.
    if (node.collapsed || at < node.offset || at - node.offset >= 8 + node.size) continue;
    // The children are tried first; the node keeps the finding when none of them holds the offset.
    if (!Attach(node.children, at, text)) node.findings.push_back(text);
    return true;
  }
  return false;
}

std::string Inspect(const ByteView& bytes, bool json, const std::string& name, bool strict,
                    Report* result) {
  std::string trailing;
  std::vector<Node> tree;
  Options options = FormatLevel();
  options.strict = strict;
  Report report = Check(bytes, options);
  try {
    // The tree is assigned after the whole read has succeeded, so a ReadFailure leaves it empty.
    tree = TreeReader(bytes).Read(&trailing);
  } catch (const ReadFailure& failure) {
    // Starting from a fresh report drops the check's warnings too, so no finding is attached to
    // the empty tree.
    report = Report();
    report.status = Status::kCannotRead;
    report.problem = failure.text;
  }
  // Findings whose offset lies in no shown node, such as one behind the last chunk. They are
  // printed after the tree so that they are not lost.
  std::vector<std::string> loose;
  if (report.status == Status::kInvalid || report.status == Status::kNotClosed) {
    const std::string text =
        (report.status == Status::kNotClosed ? "not closed: " : "INVALID: ") + report.problem;
    if (!Attach(tree, report.problemOffset, text)) loose.push_back(text);
  }
  for (const Warning& w : report.warnings) {
    // The offset is spelled out because the node it lands on may span many bytes.
    const std::string text = "warning at offset " + std::to_string(w.offset) + ": " + w.text;
    if (!Attach(tree, w.offset, text)) loose.push_back(text);
  }
  std::string out;
  if (json) {
    out = "{";
    if (!name.empty()) out += "\"file\":" + J(name) + ",";
    out += "\"size\":" + std::to_string(bytes.size()) + ",\"tree\":";
    JsonTree(tree, out);
    if (!trailing.empty()) out += ",\"note\":" + J(trailing);
    if (!loose.empty()) {
      out += ",\"findings\":[";
      for (size_t i = 0; i < loose.size(); ++i) out += (i ? "," : "") + J(loose[i]);
      out += "]";
    }
    out += ",\"verdict\":" + JsonReport(report) + "}\n";
  } else {
    TextTree(tree, 0, out);
    if (!trailing.empty()) out += "(" + trailing + " at the end of the file)\n";
    for (const std::string& text : loose) out += "!! " + text + "\n";
    out += (name.empty() ? std::string("verdict") : name) + ": " + Verdict(report) + "\n";
  }
  // Callers that need just the text pass null.
  if (result != nullptr) *result = report;
  return out;
}

std::string Inspect(const uint8_t* data, size_t size, bool json) {
  return Inspect(data, size, json, std::string());
}

// Bytes in memory are checked at the strict level.
std::string Inspect(const uint8_t* data, size_t size, bool json, const std::string& name) {
  return Inspect(ByteView(data, size), json, name, true);
}

}  // namespace avicheck
