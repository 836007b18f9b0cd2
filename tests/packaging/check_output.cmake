# check_avi(PATH): the minimal host's file holds 30 video frames and one
# audio stream, as ffprobe reads it.
function(check_avi path)
  if(NOT EXISTS "${path}")
    message(FATAL_ERROR "${path} was not written")
  endif()
  if(NOT FFPROBE)
    message("ffprobe not found; ${path} not read back")
    return()
  endif()
  execute_process(COMMAND ${FFPROBE} -v error -count_frames -show_entries
    stream=codec_type,nb_read_frames -of csv=p=0 ${path}
    OUTPUT_VARIABLE streams OUTPUT_STRIP_TRAILING_WHITESPACE RESULT_VARIABLE rc)
  string(REPLACE "\n" ";" streams "${streams}")
  list(GET streams 0 video)
  list(LENGTH streams count)
  if(NOT rc EQUAL 0 OR NOT video STREQUAL "video,30" OR NOT count EQUAL 2)
    message(FATAL_ERROR "ffprobe read ${path} as: ${streams}")
  endif()
endfunction()

function(run)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE out)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "failed (${rc}): ${ARGN}\n${out}")
  endif()
endfunction()
