# The Debian package (cpack -G DEB in a build configured with
# -DORVELLA_DEBIAN=ON -DCMAKE_INSTALL_PREFIX=/usr): the library, headers,
# CMake and pkg-config files, the tools and their manual pages, the
# GStreamer plugin in the system's plugin folder and the Python package in
# /usr/lib/python3/dist-packages. Programs find the library in the system's
# folders, so nothing carries an rpath (CMakeLists.txt turns it off).
set(ORVELLA_DEB_DOC ${CMAKE_INSTALL_DATAROOTDIR}/doc/orvella)
# The copyright file in Debian's machine-readable form around LICENSE.
file(READ ${CMAKE_SOURCE_DIR}/LICENSE ORVELLA_LICENSE_TEXT)
string(REGEX REPLACE "\n\n" "\n.\n" ORVELLA_LICENSE_TEXT "${ORVELLA_LICENSE_TEXT}")
string(REGEX REPLACE "\n([^\n])" "\n \\1" ORVELLA_LICENSE_TEXT "${ORVELLA_LICENSE_TEXT}")
file(WRITE ${CMAKE_BINARY_DIR}/debian-copyright
  "Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/\n"
  "Upstream-Name: orvella\n\nFiles: *\nCopyright: The Orvella authors\nLicense: MIT\n"
  " ${ORVELLA_LICENSE_TEXT}")
install(FILES ${CMAKE_BINARY_DIR}/debian-copyright DESTINATION ${ORVELLA_DEB_DOC} RENAME copyright)

# Manual pages compressed, as Debian ships them.
find_program(ORVELLA_GZIP gzip REQUIRED)
include(${CMAKE_SOURCE_DIR}/cmake/OrvellaManPages.cmake)
file(MAKE_DIRECTORY ${CMAKE_BINARY_DIR}/debian-man)
foreach(page ${ORVELLA_MAN_PAGES})
  orvella_man_page_name(${page} name)
  execute_process(COMMAND ${ORVELLA_GZIP} -9n -c ${page}
    OUTPUT_FILE ${CMAKE_BINARY_DIR}/debian-man/${name}.gz)
  install(FILES ${CMAKE_BINARY_DIR}/debian-man/${name}.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
endforeach()
file(WRITE ${CMAKE_BINARY_DIR}/debian-changelog "orvella (${PROJECT_VERSION}) unstable; urgency=medium\n\n  * Release ${PROJECT_VERSION}.\n\n -- Orvella developers <orvella@example.org>  Thu, 01 Jan 2026 00:00:00 +0000\n")
execute_process(COMMAND ${ORVELLA_GZIP} -9n -c ${CMAKE_BINARY_DIR}/debian-changelog
  OUTPUT_FILE ${CMAKE_BINARY_DIR}/changelog.gz)
install(FILES ${CMAKE_BINARY_DIR}/changelog.gz DESTINATION ${ORVELLA_DEB_DOC})

# The Python package with its metadata, where Debian's python3 looks.
find_package(Python3 REQUIRED COMPONENTS Interpreter)
set(ORVELLA_DEB_PYTHON lib/python3/dist-packages)
install(DIRECTORY ${CMAKE_SOURCE_DIR}/python/orvella DESTINATION ${ORVELLA_DEB_PYTHON}
  PATTERN __pycache__ EXCLUDE PATTERN *.pyc EXCLUDE)
execute_process(COMMAND ${Python3_EXECUTABLE} -c
  "import sys; sys.path.insert(0, sys.argv[1]); import orvella_backend as b; print(b.prepare_metadata_for_build_wheel(sys.argv[2]))"
  ${CMAKE_SOURCE_DIR}/python/_backend ${CMAKE_BINARY_DIR}/debian-python
  OUTPUT_VARIABLE ORVELLA_DIST_INFO OUTPUT_STRIP_TRAILING_WHITESPACE RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "the Python package's metadata could not be made")
endif()
file(WRITE ${CMAKE_BINARY_DIR}/debian-python/${ORVELLA_DIST_INFO}/top_level.txt "orvella\n")
file(WRITE ${CMAKE_BINARY_DIR}/debian-python/${ORVELLA_DIST_INFO}/INSTALLER "dpkg\n")
install(DIRECTORY ${CMAKE_BINARY_DIR}/debian-python/${ORVELLA_DIST_INFO}
  DESTINATION ${ORVELLA_DEB_PYTHON})

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME orvella)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT "Orvella developers <orvella@example.org>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "crash-safe AVI 1.0 and OpenDML capture files")
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION "Orvella writes AVI 1.0 and OpenDML capture files that a killed capture
 leaves repairable. This package holds the shared library with its C and
 C++ headers, CMake and pkg-config files, the avicapture, avirecover,
 avivalidate and aviinspect programs, the GStreamer element orvellasink
 and the Python package orvella.")
set(CPACK_DEBIAN_PACKAGE_SECTION libs)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "python3")
# shlibs and an ldconfig trigger of our own: CPack's generated ones call
# ldconfig from maintainer scripts.
file(WRITE ${CMAKE_BINARY_DIR}/debian-control/shlibs
  "liborvella ${PROJECT_VERSION_MAJOR} orvella (>= ${PROJECT_VERSION})\n")
file(WRITE ${CMAKE_BINARY_DIR}/debian-control/triggers "activate-noawait ldconfig\n")
# Maintainer scripts of our own keep CPack from writing its ldconfig calls;
# the trigger does that work.
foreach(script postinst postrm)
  file(WRITE ${CMAKE_BINARY_DIR}/debian-control/${script} "#!/bin/sh\nset -e\n")
  file(CHMOD ${CMAKE_BINARY_DIR}/debian-control/${script} FILE_PERMISSIONS OWNER_READ OWNER_WRITE
    OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
endforeach()
set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA ${CMAKE_BINARY_DIR}/debian-control/shlibs
  ${CMAKE_BINARY_DIR}/debian-control/triggers ${CMAKE_BINARY_DIR}/debian-control/postinst
  ${CMAKE_BINARY_DIR}/debian-control/postrm)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_STRIP_FILES ON)
set(CPACK_RESOURCE_FILE_LICENSE ${CMAKE_SOURCE_DIR}/LICENSE)
# The library's own folder holds the shared library: dpkg-shlibdeps must
# not look for its provider elsewhere.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS_PRIVATE_DIRS ${CMAKE_BINARY_DIR}/lib)
include(CPack)
