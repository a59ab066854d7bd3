# The image format on its own: the build tools (the IDL compiler) link it without libautort,
# which itself needs the IDL compiler to build its standard type library.
file(GLOB autort_tlbformat_sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_LIST_DIR}/format/*.cpp)
add_library(autort_tlbformat STATIC ${autort_tlbformat_sources})
target_include_directories(autort_tlbformat PUBLIC ${CMAKE_CURRENT_SOURCE_DIR}/include
                                           PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/src)
