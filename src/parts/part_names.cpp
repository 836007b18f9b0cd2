/*
 * Checks a part-name pattern and fills in the part's number, both through one walk over its
 * characters.
 */
#include "part_names.h"

#include <stdio.h>

namespace orvella {
namespace {

// Walks pattern; calls put(width, zero) at the conversion, emit(c) for each
// other character. False at anything but one conversion.
template <class Put, class Emit>
bool Walk(const std::string& pattern, Put put, Emit emit) {
  unsigned conversions = 0;
  for (size_t i = 0; i < pattern.size(); ++i) {
    char c = pattern[i];
    if (c != '%') {
      emit(c);
      continue;
    }
    if (++i == pattern.size()) return false;
    if (pattern[i] == '%') {
      emit('%');
      continue;
    }
    bool zero = pattern[i] == '0';
    if (zero) ++i;
    unsigned width = 0;
    while (i < pattern.size() && pattern[i] >= '0' && pattern[i] <= '9') {
      width = width * 10 + unsigned(pattern[i] - '0');
      // Tested at each digit, so width cannot overflow and digits[32] in PartName has room for the
      // padded number.
      if (width > 20) return false;
      ++i;
    }
    if (i == pattern.size() || pattern[i] != 'd') return false;
    ++conversions;
    put(width, zero);
  }
  return conversions == 1;
}

}  // namespace

bool ValidPartPattern(const std::string& pattern) {
  return Walk(
      pattern, [](unsigned, bool) {}, [](char) {});
}

std::string PartName(const std::string& pattern, unsigned number) {
  std::string out;
  // The result is not looked at, so the pattern must have passed ValidPartPattern: text collected
  // before a refusal is returned all the same. With number 7, take%03d.avi gives take007.avi.
  Walk(
      pattern,
      [&](unsigned width, bool zero) {
        char digits[32];
        snprintf(digits, sizeof digits, zero ? "%0*u" : "%*u", int(width), number);
        out += digits;
      },
      [&](char c) { out += c; });
  return out;
}

}  // namespace orvella
