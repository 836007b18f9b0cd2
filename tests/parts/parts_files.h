// The recordings of the table, written split and unsplit, and what their
// files hold: each stream's chunks walked from the "movi" lists, the first
// video chunk's key flag from idx1.
#ifndef ORVELLA_TESTS_PARTS_PARTS_FILES_H
#define ORVELLA_TESTS_PARTS_PARTS_FILES_H

#include <stdint.h>

#include <filesystem>
#include <ostream>
#include <string>
#include <vector>

#include "parts_plan.h"

namespace parts_test {

namespace fs = std::filesystem;

// gtest names a failing case by its name.
inline void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

struct PartSeen {
  std::string name;
  uint64_t firstFrame;
};

// The calls into one capture; every call must give OK.
void WriteWhole(const fs::path& file, const Case& c, const std::vector<Call>& calls);
// The calls into parts named by pattern; the parts in the order opened.
std::vector<PartSeen> WriteParts(const std::string& pattern, const Case& c,
                                 const std::vector<Call>& calls);

struct Walked {
  // Per stream: each chunk's bytes in file order.
  std::vector<std::vector<std::vector<uint8_t>>> chunks;
  bool firstVideoKey = false;  // idx1's flag of the first video chunk
  uint32_t videoFrames() const { return uint32_t(chunks.at(0).size()); }
  std::vector<uint8_t> Joined(unsigned stream) const;
};
Walked Walk(const fs::path& file, unsigned streams);

}  // namespace parts_test

#endif
