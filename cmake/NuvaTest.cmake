# nuva_test(<name> SOURCES <files...> LIBS <targets...> [LABELS <labels...>])
# One GoogleTest executable; its tests are discovered when ctest runs them.
function(nuva_test name)
  cmake_parse_arguments(T "" "" "SOURCES;LIBS;LABELS" ${ARGN})
  add_executable(${name} ${T_SOURCES})
  target_link_libraries(${name} PRIVATE ${T_LIBS} GTest::gtest GTest::gmock GTest::gtest_main Threads::Threads)
  target_include_directories(${name} PRIVATE ${CMAKE_SOURCE_DIR})
  gtest_discover_tests(${name} DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60 PROPERTIES LABELS "${T_LABELS}")
endfunction()

# nuva_test_server(<target> OUTPUT_DIRECTORY <dir> SOURCES <files...>)
# A server library that only the tests load (lib<target>.so in <dir>), linked to the runtime.
# glibc never unloads a library that defines a unique (STB_GNU_UNIQUE) symbol, such as the digit
# table of std::to_string; NUVA.dll keeps them local with its export list, a test server with the
# flag, so that the tests of unloading can unload it.
function(nuva_test_server target)
  cmake_parse_arguments(S "" "OUTPUT_DIRECTORY" "SOURCES" ${ARGN})
  add_library(${target} MODULE ${S_SOURCES})
  set_target_properties(${target} PROPERTIES PREFIX "lib" CXX_VISIBILITY_PRESET hidden
                        LIBRARY_OUTPUT_DIRECTORY ${S_OUTPUT_DIRECTORY})
  target_include_directories(${target} PRIVATE ${CMAKE_SOURCE_DIR})
  target_link_libraries(${target} PRIVATE autort)
  target_compile_options(${target} PRIVATE -fno-gnu-unique)
endfunction()
