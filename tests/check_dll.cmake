# The DLL imports only system DLLs and exports the factories and every
# function of the C interface undecorated (cdecl).
# OBJDUMP: the cross toolchain's; MACHINE: i386 or x86-64, the PE format the
# DLL must have (pei-i386, pei-x86-64).
if(NOT OBJDUMP)
  find_program(OBJDUMP NAMES i686-w64-mingw32-objdump objdump)
endif()
if(NOT OBJDUMP)
  message("objdump not found")
  cmake_language(EXIT 77)
endif()
execute_process(COMMAND ${OBJDUMP} -p ${DLL} OUTPUT_VARIABLE dump RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "objdump failed on ${DLL}")
endif()
if(MACHINE AND NOT dump MATCHES "file format pei-${MACHINE}")
  string(REGEX MATCH "file format [^\r\n]+" format "${dump}")
  message(FATAL_ERROR "orvella.dll is not a ${MACHINE} DLL: ${format}")
endif()
string(REGEX MATCHALL "DLL Name: [^\r\n]+" imports "${dump}")
set(allowed kernel32.dll shlwapi.dll msvcrt.dll user32.dll advapi32.dll ntdll.dll bcrypt.dll)
foreach(line ${imports})
  string(REGEX REPLACE "DLL Name: " "" name "${line}")
  string(TOLOWER "${name}" name)
  string(STRIP "${name}" name)
  list(FIND allowed "${name}" found)
  if(found EQUAL -1 AND NOT name MATCHES "^api-ms-win-")
    message(FATAL_ERROR "orvella.dll imports a non-system DLL: ${name}")
  endif()
  message("imports ${name}")
endforeach()
set(c_interface orvella_errstr orvella_version orvella_desc_create orvella_desc_release
  orvella_desc_message orvella_desc_set_video orvella_desc_set_video_type orvella_desc_add_pcm
  orvella_desc_add_audio orvella_desc_add_info orvella_desc_set_stream_name
  orvella_desc_set_video_properties orvella_desc_set_timecode orvella_desc_set_recording_date
  orvella_writer_create orvella_writer_release
  orvella_writer_message orvella_open orvella_open_w orvella_write orvella_write_dropped
  orvella_write_dropped_n
  orvella_close orvella_set_durability orvella_flush orvella_recover orvella_recover_w
  orvella_set_frame_hashes orvella_set_capture_log
  orvella_set_queue orvella_write_nocopy orvella_get_progress)
# Recordings in parts and pre-roll.
list(APPEND c_interface orvella_set_split orvella_set_part_namer orvella_set_part_callback
  orvella_part_status orvella_set_preroll orvella_trigger)
foreach(symbol CreateOrvella CreateParam OrvellaSetDurability OrvellaRecoverFile OrvellaRecoverFileW
    ${c_interface})
  if(NOT dump MATCHES "\\] ${symbol}[\r\n]")
    message(FATAL_ERROR "orvella.dll does not export ${symbol} undecorated")
  endif()
  message("exports ${symbol}")
endforeach()

# Nothing else is exported, and the C++ interface's names are the ones it
# always had.
set(cpp_interface
  _ZN7Orvella5Param13SetAudioParamEtmtm
  _ZN7Orvella5Param25SetMultiChannelAudioParamEP20WAVEFORMATEXTENSIBLEm
  _ZN7Orvella5Param7ReleaseEv _ZN7Orvella5ParamC1ENS_9MediaTypeEbmmb _ZN7Orvella5ParamC1ERKS0_
  _ZN7Orvella5ParamC2ENS_9MediaTypeEbmmb _ZN7Orvella5ParamC2ERKS0_ _ZN7Orvella5ParamD1Ev
  _ZN7Orvella5ParamD2Ev _ZN7Orvella5ParamaSERKS0_ _ZN8IOrvellaC1ERKS_ _ZN8IOrvellaC1Ev
  _ZN8IOrvellaC2ERKS_ _ZN8IOrvellaC2Ev _ZN8IOrvellaaSERKS_ _ZNK7Orvella5Param13GetStreamInfoEv
  _ZTI8IOrvella _ZTIN7Orvella5ParamE _ZTV8IOrvella _ZTVN7Orvella5ParamE)
string(REGEX MATCH "\\[Ordinal/Name Pointer\\] Table[^\n]*\n([^\n]+\n)*" table "${dump}")
string(REGEX MATCHALL "\\[ *[0-9]+\\] [^\r\n]+" rows "${table}")
set(exported)
foreach(row ${rows})
  string(REGEX REPLACE "\\[ *[0-9]+\\] " "" name "${row}")
  list(APPEND exported "${name}")
endforeach()
set(expected CreateOrvella CreateParam OrvellaSetDurability OrvellaRecoverFile OrvellaRecoverFileW
  ${cpp_interface} ${c_interface})
list(SORT exported)
list(SORT expected)
if(NOT exported STREQUAL expected)
  message(FATAL_ERROR "orvella.dll exports\n  ${exported}\nnot\n  ${expected}")
endif()
list(LENGTH exported count)
message("exports exactly the ${count} names of both interfaces")
