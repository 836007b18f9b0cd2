// The name of each part from the path a host gave: one %d (with a zero
// flag and a width) for the part's number, "%%" for a percent sign.
#ifndef ORVELLA_PARTS_PART_NAMES_H
#define ORVELLA_PARTS_PART_NAMES_H

#include <string>

namespace orvella {

// True when pattern holds exactly one number conversion and nothing else
// after a percent sign.
bool ValidPartPattern(const std::string& pattern);
// The pattern with the number put in; pattern must be valid.
std::string PartName(const std::string& pattern, unsigned number);

}  // namespace orvella

#endif
