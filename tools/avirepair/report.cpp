/*
 * Turns a Report into text for a person: path and verdict first, then indented lines for layout,
 * streams, dropped items and changes. Empty fields leave no line, so an early failure can come out
 * as a single line.
 */
#include "repair.h"

namespace avirepair {

std::string FormatReport(const Report& report) {
  std::string text = report.path + ": " + report.verdict + "\n";
  if (!report.layout.empty()) text += "  layout: " + report.layout + "\n";
  for (size_t i = 0; i < report.streams.size(); ++i) {
    const StreamReport& s = report.streams[i];
    text += "  stream " + std::to_string(i) + " (" + s.type + ", " + s.codec + "): kept " +
            std::to_string(s.chunks) + " chunks, " + std::to_string(s.bytes) + " bytes, " +
            std::to_string(s.keyFrames) + " key frames (" + s.keyFrameRule + ")";
    if (s.droppedPartialChunk) text += "; dropped 1 partial chunk";
    // An unchanged length is left out; a stream going from 0 to 250 adds ", length 0 -> 250".
    if (s.oldLength != s.newLength)
      text += ", length " + std::to_string(s.oldLength) + " -> " + std::to_string(s.newLength);
    text += "\n";
  }
  for (const std::string& line : report.dropped) text += "  dropped: " + line + "\n";
  for (const std::string& line : report.changes) text += "  changed: " + line + "\n";
  return text;
}

}  // namespace avirepair
