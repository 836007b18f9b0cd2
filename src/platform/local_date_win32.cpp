/*
 * Formats the Windows local date; GetLocalTime reports no failure, so the result is always true.
 */
#include <stdio.h>
#include <windows.h>

#include "local_date.h"

namespace orvella {
namespace os {

bool LocalDate(char* date) {
  SYSTEMTIME local;
  GetLocalTime(&local);
  // The remainders cap the digits: 4+1+2+1+2 characters and the NUL fill exactly 11 bytes.
  snprintf(date, 11, "%04u-%02u-%02u", static_cast<unsigned>(local.wYear) % 10000u,
           static_cast<unsigned>(local.wMonth) % 100u, static_cast<unsigned>(local.wDay) % 100u);
  return true;
}

}  // namespace os
}  // namespace orvella
