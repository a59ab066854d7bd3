# The installed tree for clients: pkg-config files (autort.pc, nuva.pc) and a CMake package,
# find_package(NUVA), with the imported targets Autort::autort and NUVA::abi. Both describe the
# tree relative to where they are installed, so one build serves any prefix (a temporary one in
# the tests, /usr in the Debian packages).
include(CMakePackageConfigHelpers)

set(NUVA_CMAKE_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/NUVA)
set(NUVA_PKGCONFIG_DIR ${CMAKE_INSTALL_LIBDIR}/pkgconfig)

# pkg-config: the prefix is found from the .pc file's own folder.
file(RELATIVE_PATH NUVA_PC_TO_PREFIX /prefix/${NUVA_PKGCONFIG_DIR} /prefix)
string(REGEX REPLACE "/$" "" NUVA_PC_TO_PREFIX "${NUVA_PC_TO_PREFIX}")
foreach(pc autort nuva)
  configure_file(${CMAKE_CURRENT_LIST_DIR}/install/${pc}.pc.in ${CMAKE_BINARY_DIR}/install/${pc}.pc @ONLY)
  install(FILES ${CMAKE_BINARY_DIR}/install/${pc}.pc DESTINATION ${NUVA_PKGCONFIG_DIR} COMPONENT Development)
endforeach()

install(EXPORT AutortTargets NAMESPACE Autort:: DESTINATION ${NUVA_CMAKE_DIR} COMPONENT Development)
install(EXPORT NUVATargets NAMESPACE NUVA:: DESTINATION ${NUVA_CMAKE_DIR} COMPONENT Development)
configure_package_config_file(${CMAKE_CURRENT_LIST_DIR}/install/NUVAConfig.cmake.in
  ${CMAKE_BINARY_DIR}/install/NUVAConfig.cmake
  INSTALL_DESTINATION ${NUVA_CMAKE_DIR}
  PATH_VARS NUVA_INSTALL_DIR CMAKE_INSTALL_BINDIR)
write_basic_package_version_file(${CMAKE_BINARY_DIR}/install/NUVAConfigVersion.cmake
  VERSION ${PROJECT_VERSION} COMPATIBILITY SameMajorVersion)
install(FILES ${CMAKE_BINARY_DIR}/install/NUVAConfig.cmake ${CMAKE_BINARY_DIR}/install/NUVAConfigVersion.cmake
  DESTINATION ${NUVA_CMAKE_DIR} COMPONENT Development)
