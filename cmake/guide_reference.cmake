# The member reference of docs/guide.md is tlbdump's Markdown listing of NUVA.dll's type library,
# between two marker lines. MODE=check fails when the guide holds another text (the IDL changed);
# MODE=update writes the listing into the guide (the target guide_reference runs it).
#
#   cmake -DMODE=check|update -DTLBDUMP=<tlbdump> -DLIBRARY=<NUVA.dll> -DGUIDE=<guide.md> -P guide_reference.cmake
set(begin "<!-- member reference: tlbdump --markdown NUVA.dll writes what follows; cmake --build build --target guide_reference -->")
set(end "<!-- end of member reference -->")

execute_process(COMMAND ${TLBDUMP} --markdown ${LIBRARY} OUTPUT_VARIABLE listing RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "tlbdump --markdown ${LIBRARY} failed (${status})")
endif()
file(READ ${GUIDE} guide)
string(FIND "${guide}" "${begin}\n" from)
string(FIND "${guide}" "${end}" to)
if(from EQUAL -1 OR to EQUAL -1 OR to LESS from)
  message(FATAL_ERROR "${GUIDE} has no member reference between the lines\n${begin}\n${end}")
endif()
string(LENGTH "${begin}\n" skip)
math(EXPR start "${from} + ${skip}")
math(EXPR length "${to} - ${start}")
string(SUBSTRING "${guide}" ${start} ${length} current)

if(MODE STREQUAL "update")
  string(SUBSTRING "${guide}" 0 ${start} head)
  string(SUBSTRING "${guide}" ${to} -1 tail)
  file(WRITE ${GUIDE} "${head}${listing}${tail}")
  message(STATUS "Wrote the member reference into ${GUIDE}")
elseif(NOT current STREQUAL listing)
  message(FATAL_ERROR "The member reference in ${GUIDE} is not what the type library of ${LIBRARY} says; "
                      "run: cmake --build <build> --target guide_reference")
endif()
