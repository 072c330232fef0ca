# Writes the linker version script that exports exactly the functions the
# public header declares (every "KXBERT_CALL name(" in it) and hides the rest.
#   cmake -DHEADER=... -DOUTPUT=... -P export_map.cmake
include(${CMAKE_CURRENT_LIST_DIR}/public_exports.cmake)
kxbert_public_exports("${HEADER}" names)
set(map "/* Generated from the public header: its C interface and nothing else. */\n{\n  global:\n")
foreach(name IN LISTS names)
  string(APPEND map "    ${name};\n")
endforeach()
string(APPEND map "  local:\n    *;\n};\n")
file(WRITE "${OUTPUT}.tmp" "${map}")
execute_process(COMMAND ${CMAKE_COMMAND} -E copy_if_different "${OUTPUT}.tmp" "${OUTPUT}")
