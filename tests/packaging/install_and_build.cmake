# Installs the build into a fresh prefix, builds the minimal host against it
# with find_package (and on Linux with pkg-config too), and runs it.
include(${CMAKE_CURRENT_LIST_DIR}/check_output.cmake)
set(prefix ${WORK_DIR}/prefix)
file(REMOVE_RECURSE ${WORK_DIR})
run(${CMAKE_COMMAND} --install ${BUILD_DIR} --prefix ${prefix})
foreach(file include/orvella.h lib/cmake/Orvella/OrvellaConfig.cmake
    lib/cmake/Orvella/OrvellaConfigVersion.cmake lib/pkgconfig/orvella.pc)
  if(NOT EXISTS ${prefix}/${file})
    message(FATAL_ERROR "the install lacks ${file}")
  endif()
endforeach()

set(configure ${CMAKE_COMMAND} -S ${EXAMPLE} -B ${WORK_DIR}/build -DCMAKE_PREFIX_PATH=${prefix}
  -DCMAKE_CXX_COMPILER=${CXX})
if(TOOLCHAIN)
  list(APPEND configure -DCMAKE_TOOLCHAIN_FILE=${TOOLCHAIN})
endif()
run(${configure})
run(${CMAKE_COMMAND} --build ${WORK_DIR}/build)
if(TOOLCHAIN)
  # A Windows program finds its DLLs next to itself.
  file(COPY ${prefix}/bin/orvella.dll DESTINATION ${WORK_DIR}/build)
  run(wine ${WORK_DIR}/build/minimal_host.exe ${WORK_DIR}/cmake.avi)
  check_avi(${WORK_DIR}/cmake.avi)
  return()
endif()
run(${WORK_DIR}/build/minimal_host ${WORK_DIR}/cmake.avi)
check_avi(${WORK_DIR}/cmake.avi)
# The installed capture program finds the installed library.
run(${prefix}/bin/avicapture -s 64x48 -n 30 --audio 2:48000:16 ${WORK_DIR}/capture.avi)
check_avi(${WORK_DIR}/capture.avi)

find_program(PKG_CONFIG pkg-config)
if(NOT PKG_CONFIG)
  message("pkg-config not found; orvella.pc not used")
  return()
endif()
set(ENV{PKG_CONFIG_PATH} ${prefix}/lib/pkgconfig)
execute_process(COMMAND ${PKG_CONFIG} --cflags --libs orvella OUTPUT_VARIABLE flags
  OUTPUT_STRIP_TRAILING_WHITESPACE RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "pkg-config does not know orvella")
endif()
separate_arguments(flags UNIX_COMMAND "${flags}")
run(${CXX} ${EXAMPLE}/main.cpp ${flags} -Wl,-rpath,${prefix}/lib -o ${WORK_DIR}/pc_host)
run(${WORK_DIR}/pc_host ${WORK_DIR}/pc.avi)
check_avi(${WORK_DIR}/pc.avi)
