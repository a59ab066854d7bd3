# Build integration of the Automation runtime: IDL files and the resources a server library
# carries.
#
# automation_idl(<target> <file.idl> [OUTPUT_DIR <dir>] [INCLUDE_PREFIX <prefix>] [IMPORT_DIRS <dir>...]
#                [DEPENDS <target or file>...] [TYPELIB_ONLY])
#   Runs idlc on the IDL file (named <name>.idl) and gives <target>:
#     <dir>/include/<prefix><name>.h        the ABI header (C and C++), a public include of the target
#     <dir>/include/<prefix><name>_shim.hpp the C++ shim templates
#     <dir>/<name>_i.c                      the GUID definitions, compiled into the target
#     <dir>/<name>.tlb                      the binary type library
#   <dir> defaults to ${CMAKE_CURRENT_BINARY_DIR}/idl. importlib files are looked up beside the
#   IDL file, in IMPORT_DIRS and in ${AUTOMATION_TYPELIB_DIR} (where stdole2.tlb is). The type
#   library's path is kept in the target's AUTOMATION_TYPELIB property for automation_embed.
#   DEPENDS names what the compilation needs first (e.g. the target that builds an imported
#   library). TYPELIB_ONLY writes only the type library and adds nothing to <target>'s sources.
#
# automation_embed(<target> [TYPELIB <file>] [VERSION <entry>...])
#   Puts a type library (default: the target's AUTOMATION_TYPELIB) into the .typelib section of
#   <target> and, with VERSION, a version block into its .version section. Entries:
#   FILEVERSION=a.b.c.d, PRODUCTVERSION=a.b.c.d, LANGUAGE=n, CODEPAGE=n (decimal or 0x hex), and
#   any other Key=Value as a string entry, in the order given ("Key=" for an empty one). The shims'
#   IDispatch reads the type library from the section of the module they are compiled into.

set(AUTOMATION_TYPELIB_DIR ${CMAKE_BINARY_DIR}/typelib CACHE INTERNAL "Where stdole2.tlb is built")

function(automation_idl target idl)
  cmake_parse_arguments(A "TYPELIB_ONLY" "OUTPUT_DIR;INCLUDE_PREFIX" "IMPORT_DIRS;DEPENDS" ${ARGN})
  get_filename_component(idl ${idl} ABSOLUTE)
  get_filename_component(name ${idl} NAME_WE)
  if(NOT A_OUTPUT_DIR)
    set(A_OUTPUT_DIR ${CMAKE_CURRENT_BINARY_DIR}/idl)
  endif()
  set(inc ${A_OUTPUT_DIR}/include)
  set(header ${inc}/${A_INCLUDE_PREFIX}${name}.h)
  set(shim ${inc}/${A_INCLUDE_PREFIX}${name}_shim.hpp)
  set(iids ${A_OUTPUT_DIR}/${name}_i.c)
  set(tlb ${A_OUTPUT_DIR}/${name}.tlb)
  set(imports -I ${AUTOMATION_TYPELIB_DIR})
  foreach(dir ${A_IMPORT_DIRS})
    list(APPEND imports -I ${dir})
  endforeach()
  set(deps ${idl} idlc)
  set(dep_targets)
  foreach(dep ${A_DEPENDS})
    if(TARGET ${dep})
      list(APPEND dep_targets ${dep})
    else()
      list(APPEND deps ${dep})
    endif()
  endforeach()
  set(standard ${AUTOMATION_TYPELIB_DIR}/stdole2.tlb)
  if(NOT tlb STREQUAL standard)
    list(APPEND deps ${standard})
    list(APPEND dep_targets autort_objects_idl_stdole2)
  endif()
  if(A_TYPELIB_ONLY)
    set(outputs ${tlb})
    set(args --tlb ${tlb})
  else()
    set(outputs ${header} ${shim} ${iids} ${tlb})
    set(args --header ${header} --header-name ${A_INCLUDE_PREFIX}${name}.h --iids ${iids} --shim ${shim}
             --tlb ${tlb})
  endif()
  get_filename_component(shim_dir ${shim} DIRECTORY)
  add_custom_command(
    OUTPUT ${outputs}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${shim_dir}
    COMMAND idlc ${imports} ${args} ${idl}
    DEPENDS ${deps}
    COMMENT "Compiling ${name}.idl"
    VERBATIM)
  add_custom_target(${target}_idl_${name} DEPENDS ${outputs})
  if(dep_targets)
    add_dependencies(${target}_idl_${name} ${dep_targets})
  endif()
  add_dependencies(${target} ${target}_idl_${name})
  if(NOT A_TYPELIB_ONLY)
    target_sources(${target} PRIVATE ${iids})
    target_include_directories(${target} PUBLIC ${inc})
  endif()
  set_target_properties(${target} PROPERTIES AUTOMATION_TYPELIB ${tlb})
endfunction()

function(automation_embed target)
  cmake_parse_arguments(A "" "TYPELIB" "VERSION" ${ARGN})
  if(NOT A_TYPELIB)
    get_target_property(A_TYPELIB ${target} AUTOMATION_TYPELIB)
  endif()
  if(NOT A_TYPELIB)
    message(FATAL_ERROR "automation_embed(${target}): no TYPELIB and no automation_idl for the target")
  endif()
  get_filename_component(A_TYPELIB ${A_TYPELIB} ABSOLUTE)
  set(embedded ${A_TYPELIB})
  set(asm ".pushsection .typelib,\\\"a\\\",@progbits\\n"
          ".balign 8\\n"
          ".globl autort_typelib_image\\n.hidden autort_typelib_image\\n"
          ".globl autort_typelib_image_end\\n.hidden autort_typelib_image_end\\n"
          "autort_typelib_image:\\n"
          ".incbin \\\"${A_TYPELIB}\\\"\\n"
          "autort_typelib_image_end:\\n"
          ".popsection\\n")
  if(A_VERSION)
    set(block ${CMAKE_CURRENT_BINARY_DIR}/${target}_version.bin)
    set(args)
    foreach(entry ${A_VERSION})
      if(entry MATCHES "^FILEVERSION=(.*)$")
        list(APPEND args --file-version ${CMAKE_MATCH_1})
      elseif(entry MATCHES "^PRODUCTVERSION=(.*)$")
        list(APPEND args --product-version ${CMAKE_MATCH_1})
      elseif(entry MATCHES "^LANGUAGE=(.*)$")
        list(APPEND args --language ${CMAKE_MATCH_1})
      elseif(entry MATCHES "^CODEPAGE=(.*)$")
        list(APPEND args --codepage ${CMAKE_MATCH_1})
      elseif(entry MATCHES "^[^=]+=")
        list(APPEND args "${entry}")
      else()
        message(FATAL_ERROR "automation_embed(${target}): VERSION entry '${entry}' is not Key=Value")
      endif()
    endforeach()
    add_custom_command(
      OUTPUT ${block}
      COMMAND idlc --version-block ${block} ${args}
      DEPENDS idlc
      COMMENT "Writing the version block of ${target}"
      VERBATIM)
    list(APPEND embedded ${block})
    list(APPEND asm ".pushsection .version,\\\"a\\\",@progbits\\n"
                    ".incbin \\\"${block}\\\"\\n"
                    ".popsection\\n")
  endif()
  list(JOIN asm "\"\n    \"" asm_lines)
  set(source ${CMAKE_CURRENT_BINARY_DIR}/${target}_embed.c)
  file(CONFIGURE OUTPUT ${source} @ONLY CONTENT
"/* Generated by automation_embed: the resources of ${target}. */
__asm__(
    \"${asm_lines}\");
")
  set_source_files_properties(${source} PROPERTIES OBJECT_DEPENDS "${embedded}")
  target_sources(${target} PRIVATE ${source})
  if(A_VERSION)
    add_custom_target(${target}_version_block DEPENDS ${block})
    add_dependencies(${target} ${target}_version_block)
  endif()
endfunction()
