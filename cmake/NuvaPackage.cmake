# Debian packages, built by CPack from the installed components (scripts/package runs it):
#   autort     Runtime:     libautort.so.1, regsvr, tlbdump, idlc, stdole2.tlb
#   nuva       Server:      NUVA.dll, registered machine-wide by its postinst, unregistered by its prerm
#   nuva-dialog Dialog:     nuva-dialog.so, the connection dialog's window stack (FLTK, X11)
#   nuva-dev   Development: headers, libautort.so, libnuva_abi.a, autort.pc, nuva.pc, find_package(NUVA)
#   python3-automation  Python: the automation module for the interpreter the build was made for
# Installed under /usr; the libraries' dependencies are read off the binaries by dpkg-shlibdeps.
set(NUVA_DEB_PREFIX /usr)
set(NUVA_DEB_SERVER ${NUVA_DEB_PREFIX}/${NUVA_INSTALL_DIR}/NUVA.dll)
set(NUVA_DEB_REGSVR ${NUVA_DEB_PREFIX}/${CMAKE_INSTALL_BINDIR}/regsvr)
foreach(script nuva/postinst nuva/prerm autort/postrm)
  configure_file(${CMAKE_CURRENT_LIST_DIR}/install/deb/${script}.in ${CMAKE_BINARY_DIR}/deb/${script}
                 @ONLY FILE_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE
                 WORLD_READ WORLD_EXECUTE)
endforeach()

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME nuva)
set(CPACK_PACKAGE_VENDOR Dravik)
set(CPACK_PACKAGE_CONTACT "NUVA maintainers <nuva@localhost>")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGING_INSTALL_PREFIX ${NUVA_DEB_PREFIX})
set(CPACK_PACKAGE_DIRECTORY ${CMAKE_BINARY_DIR}/packages)
set(CPACK_COMPONENTS_ALL Runtime Server Dialog Development Python)
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION libs)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS ON)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS_PRIVATE_DIRS ${CMAKE_BINARY_DIR}/lib)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "https://localhost/nuva")

set(CPACK_DEBIAN_RUNTIME_PACKAGE_NAME autort)
set(CPACK_COMPONENT_RUNTIME_DESCRIPTION "Automation object system: runtime library and tools
libautort.so.1 gives programs the COM/OLE Automation binary interface on Linux: BSTRs,
VARIANTs, SAFEARRAYs, reference-counted interfaces, IDispatch answered from type libraries,
class registration and loading, connection points and error information. With it come regsvr
(registers in-process servers, per user or machine-wide), tlbdump (prints type libraries) and
idlc (compiles IDL into headers, shims and type libraries).")
set(CPACK_DEBIAN_RUNTIME_PACKAGE_CONTROL_EXTRA ${CMAKE_BINARY_DIR}/deb/autort/postrm)

set(CPACK_DEBIAN_SERVER_PACKAGE_NAME nuva)
set(CPACK_DEBIAN_SERVER_PACKAGE_DEPENDS "autort (= ${PROJECT_VERSION})")
set(CPACK_DEBIAN_SERVER_PACKAGE_RECOMMENDS "unixodbc, nuva-dialog (= ${PROJECT_VERSION})")
set(CPACK_DEBIAN_SERVER_PACKAGE_SUGGESTS "libsqliteodbc, odbc-postgresql, odbc-mariadb")
set(CPACK_COMPONENT_SERVER_DESCRIPTION "Dravik ODBC Data Objects (NUVA.dll)
An in-process Automation component over the unixODBC driver manager: the classes
ODBCConnection, DataSet and DataColumn, early-bound or late-bound, with a connection dialog.
Installing the package registers NUVA.ODBCConnection machine-wide.")
set(CPACK_DEBIAN_SERVER_PACKAGE_CONTROL_EXTRA "${CMAKE_BINARY_DIR}/deb/nuva/postinst;${CMAKE_BINARY_DIR}/deb/nuva/prerm")

set(CPACK_DEBIAN_DIALOG_PACKAGE_NAME nuva-dialog)
set(CPACK_DEBIAN_DIALOG_PACKAGE_DEPENDS "nuva (= ${PROJECT_VERSION})")
set(CPACK_DEBIAN_DIALOG_PACKAGE_RECOMMENDS "fonts-wine")
set(CPACK_COMPONENT_DIALOG_DESCRIPTION "Dravik ODBC Data Objects: the connection dialog
The window toolkit library that NUVA.dll loads when ODBCConnection.Configure shows its dialog
(FLTK on an X display). Without it NUVA works as before, and Configure fails with an error
naming this package.")

set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_NAME nuva-dev)
set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_SECTION libdevel)
set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_DEPENDS "autort (= ${PROJECT_VERSION}), nuva (= ${PROJECT_VERSION})")
set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_SHLIBDEPS OFF)
set(CPACK_COMPONENT_DEVELOPMENT_DESCRIPTION "Dravik ODBC Data Objects: development files
Headers of the Automation runtime (include/autort) and NUVA's ABI header with the library of
its GUIDs (include/nuva/NUVA.h, libnuva_abi.a), pkg-config files autort.pc and nuva.pc, and
the CMake package find_package(NUVA) with the targets Autort::autort and NUVA::abi.")

set(CPACK_DEBIAN_PYTHON_PACKAGE_NAME python3-automation)
set(CPACK_DEBIAN_PYTHON_PACKAGE_SECTION python)
set(CPACK_DEBIAN_PYTHON_PACKAGE_DEPENDS
    "autort (= ${PROJECT_VERSION}), python3 (>= ${NUVA_PYTHON_VERSION}), python3 (<< ${NUVA_PYTHON_VERSION}.99)")
set(CPACK_DEBIAN_PYTHON_PACKAGE_SUGGESTS "nuva")
set(CPACK_COMPONENT_PYTHON_DESCRIPTION "Automation objects from Python (the automation module)
automation.Dispatch(\"NUVA.ODBCConnection\") creates a registered Automation class and reaches it
late-bound through IDispatch: properties, methods with named arguments, collections, events
(DispatchWithEvents), errors as automation.Error; python3 -m automation.tlbinfo PROGID lists a
class's members.")

include(CPack)
