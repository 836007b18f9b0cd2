# The C89 host built against what a user gets: natively the installed
# package (cmake --install into a fresh prefix), by gcc and by clang; for
# Windows the package folder, by MinGW, run under Wine next to the folder's
# orvella.dll alone. ffprobe then reads every file.
#   -DBUILD_DIR -DHOST_SOURCE -DWORK_DIR -DFFPROBE [-DMINGW_CC]
include(${CMAKE_CURRENT_LIST_DIR}/../packaging/check_output.cmake)
set(flags -std=c89 -Wall -Wextra -pedantic -Werror)
file(REMOVE_RECURSE ${WORK_DIR})
file(MAKE_DIRECTORY ${WORK_DIR})

function(check_host_file path)
  if(NOT FFPROBE)
    message("ffprobe not found; ${path} not read back")
    return()
  endif()
  execute_process(COMMAND ${FFPROBE} -v error -count_frames -show_entries
    stream=codec_name,nb_frames,nb_read_frames -of csv=p=0 ${path}
    OUTPUT_VARIABLE streams OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_VARIABLE errors RESULT_VARIABLE rc)
  string(REPLACE "\n" ";" streams "${streams}")
  # 29 JPEG frames decoded, 30 in the headers with the dropped one; 30
  # chunks of 1920 sample frames.
  if(NOT rc EQUAL 0 OR NOT errors STREQUAL "" OR NOT streams MATCHES "^mjpeg,30,29;pcm_s16le,57600,[0-9]+$")
    message(FATAL_ERROR "ffprobe read ${path} as: ${streams} ${errors}")
  endif()
  message("${path}: ${streams}")
endfunction()

if(MINGW_CC)
  set(package ${BUILD_DIR}/package)
  foreach(file orvella.dll orvella.lib orvella_c.h)
    if(NOT EXISTS ${package}/${file})
      message(FATAL_ERROR "the package folder lacks ${file}")
    endif()
  endforeach()
  run(${MINGW_CC} ${flags} ${HOST_SOURCE} -I${package} ${package}/orvella.lib
    -o ${WORK_DIR}/host.exe)
  file(COPY ${package}/orvella.dll DESTINATION ${WORK_DIR})
  run(${CMAKE_COMMAND} -E chdir ${WORK_DIR} wine ${WORK_DIR}/host.exe ${WORK_DIR}/windows.avi)
  check_host_file(${WORK_DIR}/windows.avi)
  return()
endif()

set(prefix ${WORK_DIR}/prefix)
run(${CMAKE_COMMAND} --install ${BUILD_DIR} --prefix ${prefix})
if(NOT EXISTS ${prefix}/include/orvella_c.h)
  message(FATAL_ERROR "the install lacks include/orvella_c.h")
endif()
set(built 0)
foreach(cc gcc clang)
  find_program(compiler_${cc} ${cc})
  if(NOT compiler_${cc})
    message("${cc} not found")
    continue()
  endif()
  run(${compiler_${cc}} ${flags} ${HOST_SOURCE} -I${prefix}/include -L${prefix}/lib -lorvella
    -Wl,-rpath,${prefix}/lib -o ${WORK_DIR}/host_${cc})
  run(${WORK_DIR}/host_${cc} ${WORK_DIR}/${cc}.avi)
  check_host_file(${WORK_DIR}/${cc}.avi)
  math(EXPR built "${built} + 1")
endforeach()
if(built EQUAL 0)
  message(FATAL_ERROR "no C compiler found")
endif()
