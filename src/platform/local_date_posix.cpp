#include <stdio.h>
#include <time.h>

#include "local_date.h"

namespace orvella {
namespace os {

bool LocalDate(char* date) {
  time_t now = time(0);
  struct tm local;
  // localtime_r: writers on other threads may ask at the same moment.
  if (now == static_cast<time_t>(-1) || !localtime_r(&now, &local)) return false;
  unsigned year = static_cast<unsigned>(local.tm_year + 1900) % 10000u;
  snprintf(date, 11, "%04u-%02u-%02u", year, static_cast<unsigned>(local.tm_mon + 1) % 100u,
           static_cast<unsigned>(local.tm_mday) % 100u);
  return true;
}

}  // namespace os
}  // namespace orvella
