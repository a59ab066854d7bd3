# The installed tree for clients: pkg-config files (autort.pc, nuva.pc) and two CMake packages,
# find_package(Autort) with the imported target Autort::autort and find_package(NUVA) with
# NUVA::abi. The pkg-config files name the prefix the tree is installed into (cmake --install
# --prefix writes its own), so that they give plain paths such as -I/usr/include; the CMake
# packages find the tree relative to themselves.
include(CMakePackageConfigHelpers)

set(NUVA_PKGCONFIG_DIR ${CMAKE_INSTALL_LIBDIR}/pkgconfig)
foreach(dir CMAKE_INSTALL_LIBDIR CMAKE_INSTALL_INCLUDEDIR CMAKE_INSTALL_BINDIR CMAKE_INSTALL_DATADIR NUVA_INSTALL_DIR)
  if(IS_ABSOLUTE "${${dir}}")
    message(FATAL_ERROR "${dir} must be relative to the prefix for the pkg-config files: ${${dir}}")
  endif()
endforeach()

# Written in two steps: everything but the prefix now, the prefix when installed.
set(NUVA_PC_PREFIX "@prefix@")
foreach(pc autort nuva)
  configure_file(${CMAKE_CURRENT_LIST_DIR}/install/${pc}.pc.in ${CMAKE_BINARY_DIR}/install/${pc}.pc.in @ONLY)
  install(CODE "
    set(prefix \"\${CMAKE_INSTALL_PREFIX}\")
    set(pc \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${NUVA_PKGCONFIG_DIR}/${pc}.pc\")
    message(STATUS \"Installing: \${pc}\")
    configure_file(\"${CMAKE_BINARY_DIR}/install/${pc}.pc.in\" \"\${pc}\" @ONLY)
    list(APPEND CMAKE_INSTALL_MANIFEST_FILES \"\${pc}\")" COMPONENT Development)
endforeach()

foreach(package Autort NUVA)
  set(dir ${CMAKE_INSTALL_LIBDIR}/cmake/${package})
  install(EXPORT ${package}Targets NAMESPACE ${package}:: DESTINATION ${dir} COMPONENT Development)
  configure_package_config_file(${CMAKE_CURRENT_LIST_DIR}/install/${package}Config.cmake.in
    ${CMAKE_BINARY_DIR}/install/${package}Config.cmake
    INSTALL_DESTINATION ${dir}
    PATH_VARS NUVA_INSTALL_DIR CMAKE_INSTALL_BINDIR)
  write_basic_package_version_file(${CMAKE_BINARY_DIR}/install/${package}ConfigVersion.cmake
    VERSION ${PROJECT_VERSION} COMPATIBILITY SameMajorVersion)
  install(FILES ${CMAKE_BINARY_DIR}/install/${package}Config.cmake ${CMAKE_BINARY_DIR}/install/${package}ConfigVersion.cmake
    DESTINATION ${dir} COMPONENT Development)
endforeach()
