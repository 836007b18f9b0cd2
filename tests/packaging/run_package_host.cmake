# Runs the package folder's host under Wine next to a copy of the folder's
# orvella.dll and nothing else.
include(${CMAKE_CURRENT_LIST_DIR}/check_output.cmake)
foreach(file orvella.dll orvella.lib orvella.def orvella.h)
  if(NOT EXISTS ${PACKAGE}/${file})
    message(FATAL_ERROR "the package folder lacks ${file}")
  endif()
endforeach()
file(REMOVE_RECURSE ${WORK_DIR})
file(MAKE_DIRECTORY ${WORK_DIR})
file(COPY ${HOST} ${PACKAGE}/orvella.dll DESTINATION ${WORK_DIR})
get_filename_component(host ${HOST} NAME)
run(${CMAKE_COMMAND} -E chdir ${WORK_DIR} wine ${WORK_DIR}/${host} ${WORK_DIR}/out.avi)
check_avi(${WORK_DIR}/out.avi)
