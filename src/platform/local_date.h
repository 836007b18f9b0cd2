// Today's date on the local calendar, as a person at the capture machine
// would write it: the creation date of a file's "ICRD" tag.
#ifndef ORVELLA_PLATFORM_LOCAL_DATE_H
#define ORVELLA_PLATFORM_LOCAL_DATE_H

namespace orvella {
namespace os {

// "YYYY-MM-DD" and a NUL into date (11 bytes). False when the clock or the
// time zone cannot be read.
bool LocalDate(char* date);

}  // namespace os
}  // namespace orvella

#endif
