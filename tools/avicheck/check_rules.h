// What the two levels of the check share: how a broken rule ends a check,
// and how messages name offsets and codes.
#ifndef ORVELLA_TOOLS_AVICHECK_CHECK_RULES_H
#define ORVELLA_TOOLS_AVICHECK_CHECK_RULES_H

#include <stdint.h>

#include <string>

#include "avi_check.h"
#include "byte_view.h"

namespace avicheck {

struct Broken {
  uint64_t at;
  std::string text;
};

// A capture of this library that was never closed: its sizes are still 0.
struct Unclosed {
  uint64_t at;
  std::string text;
};

[[noreturn]] inline void Fail(uint64_t at, const std::string& what) {
  throw Broken{at, "at offset " + std::to_string(at) + ": " + what};
}

inline std::string N(uint64_t value) { return std::to_string(value); }
// A code for a message; the reader's Code gives "" past the end of the file.
inline std::string Q(const std::string& code) {
  return code.empty() ? "the end of the file" : "\"" + Printable(code) + "\"";
}

// Throws Unclosed when the file is a capture of this library that was never
// closed: zeros where the headers go, or our header list with a RIFF or
// "movi" size still 0. Reads the headers only.
void DetectUnclosed(const ByteView& b);
// The rules of the format: any writer's file. Fills the report's summary
// and warnings; throws Broken or ReadFailure.
void CheckFormat(const ByteView& b, const Options& options, Report* report);
// The promises of this library's own layout; throws Broken or ReadFailure.
void CheckLayout(const ByteView& b, const Options& options, Report* report);

}  // namespace avicheck

#endif
