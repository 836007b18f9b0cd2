# `cmake --install` puts the header, the library, a CMake package
# (find_package(Orvella) gives Orvella::orvella) and orvella.pc in place.
# The Windows build also fills build/<dir>/package/ with what a host needs,
# ready to be zipped: orvella.dll, its import library orvella.lib,
# orvella.def, orvella.h and orvella_c.h (the DLL without its debug information), and
# zips it.
include(GNUInstallDirs)
include(CMakePackageConfigHelpers)

install(TARGETS orvella EXPORT OrvellaTargets
  RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR}
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}
  ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR})
install(FILES ${CMAKE_SOURCE_DIR}/include/orvella.h ${CMAKE_SOURCE_DIR}/include/orvella_c.h
  DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})
if(NOT ORVELLA_DEBIAN)  # the Debian package has it as its copyright file
  install(FILES ${CMAKE_SOURCE_DIR}/LICENSE DESTINATION ${CMAKE_INSTALL_DOCDIR})
endif()

set(ORVELLA_CMAKE_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/Orvella)
install(EXPORT OrvellaTargets NAMESPACE Orvella:: DESTINATION ${ORVELLA_CMAKE_DIR})
configure_package_config_file(${CMAKE_SOURCE_DIR}/cmake/OrvellaConfig.cmake.in
  ${CMAKE_BINARY_DIR}/OrvellaConfig.cmake INSTALL_DESTINATION ${ORVELLA_CMAKE_DIR})
write_basic_package_version_file(${CMAKE_BINARY_DIR}/OrvellaConfigVersion.cmake
  COMPATIBILITY SameMajorVersion)
install(FILES ${CMAKE_BINARY_DIR}/OrvellaConfig.cmake ${CMAKE_BINARY_DIR}/OrvellaConfigVersion.cmake
  DESTINATION ${ORVELLA_CMAKE_DIR})

# The .pc file finds the prefix from its own place, so that
# `cmake --install --prefix` anywhere gives a working file.
file(RELATIVE_PATH ORVELLA_PC_TO_PREFIX ${CMAKE_INSTALL_FULL_LIBDIR}/pkgconfig ${CMAKE_INSTALL_PREFIX})
string(REGEX REPLACE "/$" "" ORVELLA_PC_TO_PREFIX "${ORVELLA_PC_TO_PREFIX}")
# A prefix the dynamic linker does not search (any but /usr) gets an rpath
# in the .pc file: a program linked with `pkg-config --libs orvella` then
# runs without LD_LIBRARY_PATH.
set(ORVELLA_PC_RPATH "")
if(NOT WIN32 AND NOT CMAKE_INSTALL_PREFIX STREQUAL "/usr")
  set(ORVELLA_PC_RPATH " -Wl,-rpath,\${libdir}")
endif()
configure_file(${CMAKE_SOURCE_DIR}/cmake/orvella.pc.in ${CMAKE_BINARY_DIR}/orvella.pc @ONLY)
install(FILES ${CMAKE_BINARY_DIR}/orvella.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig)

if(WIN32)
  set(ORVELLA_DEF ${CMAKE_BINARY_DIR}/bin/orvella.def)
  install(FILES ${ORVELLA_DEF} DESTINATION ${CMAKE_INSTALL_LIBDIR})
  set(ORVELLA_PACKAGE_DIR ${CMAKE_BINARY_DIR}/package)
  if(CMAKE_SIZEOF_VOID_P EQUAL 8)
    set(ORVELLA_ZIP ${CMAKE_BINARY_DIR}/orvella-${PROJECT_VERSION}-win64.zip)
  else()
    set(ORVELLA_ZIP ${CMAKE_BINARY_DIR}/orvella-${PROJECT_VERSION}-win32.zip)
  endif()
  if(CMAKE_STRIP)
    set(ORVELLA_COPY_DLL ${CMAKE_STRIP} --strip-debug -o ${ORVELLA_PACKAGE_DIR}/orvella.dll
      $<TARGET_FILE:orvella>)
  else()
    set(ORVELLA_COPY_DLL ${CMAKE_COMMAND} -E copy $<TARGET_FILE:orvella> ${ORVELLA_PACKAGE_DIR})
  endif()
  add_custom_target(orvella_package ALL
    COMMAND ${CMAKE_COMMAND} -E make_directory ${ORVELLA_PACKAGE_DIR}
    COMMAND ${ORVELLA_COPY_DLL}
    COMMAND ${CMAKE_COMMAND} -E copy_if_different $<TARGET_LINKER_FILE:orvella>
      ${ORVELLA_DEF} ${CMAKE_SOURCE_DIR}/include/orvella.h ${CMAKE_SOURCE_DIR}/include/orvella_c.h
      ${ORVELLA_PACKAGE_DIR}
    COMMAND ${CMAKE_COMMAND} -E chdir ${ORVELLA_PACKAGE_DIR} ${CMAKE_COMMAND} -E tar cf
      ${ORVELLA_ZIP} --format=zip orvella.dll orvella.lib orvella.def orvella.h orvella_c.h
    BYPRODUCTS ${ORVELLA_ZIP}
    DEPENDS orvella
    COMMENT "Windows package folder ${ORVELLA_PACKAGE_DIR}"
    VERBATIM)
endif()

if(ORVELLA_DEBIAN AND NOT WIN32)
  include(${CMAKE_SOURCE_DIR}/cmake/OrvellaDebian.cmake)
endif()
