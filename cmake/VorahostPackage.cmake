# Installs the SDK for hosts of the plug-in: the platform contract (platform/*.h) and the
# reference host's headers under include/vorahost/ (so that "platform/ids.h" and "host/host.h"
# resolve as in this tree), libvorahost.a and libvoraplatform.a, and two ways to find them:
#   pkg-config vorahost                  lib/pkgconfig/vorahost.pc
#   find_package(vorahost)               lib/cmake/vorahost/, the target vorahost::vorahost
# Both also say where the installed plug-in is (the pkg-config variable `plugin`, the CMake
# variable vorahost_PLUGIN). Static libraries: a host links the codec libraries vorahost was built
# on, which both name as dependencies.
include(CMakePackageConfigHelpers)

set(VORAHOST_INCLUDE_DIR ${CMAKE_INSTALL_INCLUDEDIR}/vorahost)
set(VORAHOST_PLUGIN_RELATIVE ${CMAKE_INSTALL_LIBDIR}/rux/ruxplugin.so)
set(VORAHOST_CMAKE_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/vorahost)

install(DIRECTORY ${PROJECT_SOURCE_DIR}/platform/ DESTINATION ${VORAHOST_INCLUDE_DIR}/platform
  FILES_MATCHING PATTERN "*.h")
install(DIRECTORY ${PROJECT_SOURCE_DIR}/host/ DESTINATION ${VORAHOST_INCLUDE_DIR}/host
  FILES_MATCHING PATTERN "*.h")
install(TARGETS vorahost voraplatform EXPORT vorahostTargets ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR})
install(EXPORT vorahostTargets NAMESPACE vorahost:: DESTINATION ${VORAHOST_CMAKE_DIR})

# The codec libraries, found again by the package the way this build found them.
if(RUX_HOST_CODECS)
  set(VORAHOST_PKG_REQUIRES "lame libmpg123 sndfile soxr taglib")
  set(VORAHOST_PKG_CFLAGS "-DVORAHOST_WITH_CODECS=1")
  set(VORAHOST_FIND_CODECS [=[
find_dependency(PkgConfig)
pkg_check_modules(LAME REQUIRED IMPORTED_TARGET lame)
pkg_check_modules(MPG123 REQUIRED IMPORTED_TARGET libmpg123)
pkg_check_modules(SNDFILE REQUIRED IMPORTED_TARGET sndfile)
pkg_check_modules(SOXR REQUIRED IMPORTED_TARGET soxr)
pkg_check_modules(TAGLIB REQUIRED IMPORTED_TARGET taglib)]=])
else()
  set(VORAHOST_PKG_REQUIRES "")
  set(VORAHOST_PKG_CFLAGS "")
  set(VORAHOST_FIND_CODECS "")
endif()

configure_package_config_file(${PROJECT_SOURCE_DIR}/cmake/vorahostConfig.cmake.in
  ${PROJECT_BINARY_DIR}/vorahostConfig.cmake INSTALL_DESTINATION ${VORAHOST_CMAKE_DIR}
  PATH_VARS VORAHOST_PLUGIN_RELATIVE)
write_basic_package_version_file(${PROJECT_BINARY_DIR}/vorahostConfigVersion.cmake
  VERSION ${PROJECT_VERSION} COMPATIBILITY SameMinorVersion)
install(FILES ${PROJECT_BINARY_DIR}/vorahostConfig.cmake ${PROJECT_BINARY_DIR}/vorahostConfigVersion.cmake
  DESTINATION ${VORAHOST_CMAKE_DIR})

file(RELATIVE_PATH VORAHOST_PC_TO_PREFIX ${CMAKE_INSTALL_FULL_LIBDIR}/pkgconfig ${CMAKE_INSTALL_PREFIX})
configure_file(${PROJECT_SOURCE_DIR}/cmake/vorahost.pc.in ${PROJECT_BINARY_DIR}/vorahost.pc @ONLY)
install(FILES ${PROJECT_BINARY_DIR}/vorahost.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig)
