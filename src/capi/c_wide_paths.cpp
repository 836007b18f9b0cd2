// The wide-path entry points, in the Windows build only (CMake adds this
// file there), as the header declares them only there.
#include "c_recovery.h"
#include "c_writer.h"

extern "C" {

ORVELLA_CAPI int ORVELLA_CALL orvella_open_w(orvella_writer* writer, const wchar_t* path,
                                             const orvella_desc* desc) {
  if (!writer || !path || !desc) return ORVELLA_ERR_INVALID_ARG;
  if (writer->parts)
    return orvella::Refuse(writer->message, ORVELLA_ERR_STATE,
                           "a recording in parts is opened with orvella_open (UTF-8)");
  return orvella::Guarded([&] { return orvella::OpenWriter(writer, path, desc); });
}

ORVELLA_CAPI int ORVELLA_CALL orvella_recover_w(const wchar_t* path, unsigned int flags,
                                                orvella_recovery_report* report) {
  orvella_recovery_report ignored;
  return orvella::RecoverForC(path, flags, report ? report : &ignored);
}

}  // extern "C"
