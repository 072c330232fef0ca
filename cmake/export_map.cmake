# Writes the linker version script that exports exactly the functions the
# public header declares (every "KXBERT_CALL name(" in it) and hides the rest.
#   cmake -DHEADER=... -DOUTPUT=... -P export_map.cmake
file(READ "${HEADER}" header)
string(REGEX MATCHALL "KXBERT_CALL[ \t\r\n]+[A-Za-z_][A-Za-z0-9_]*[ \t\r\n]*\\(" declarations "${header}")
set(map "/* Generated from the public header: its C interface and nothing else. */\n{\n  global:\n")
foreach(declaration IN LISTS declarations)
  string(REGEX REPLACE "KXBERT_CALL[ \t\r\n]+([A-Za-z_][A-Za-z0-9_]*).*" "\\1" name "${declaration}")
  string(APPEND map "    ${name};\n")
endforeach()
string(APPEND map "  local:\n    *;\n};\n")
file(WRITE "${OUTPUT}.tmp" "${map}")
execute_process(COMMAND ${CMAKE_COMMAND} -E copy_if_different "${OUTPUT}.tmp" "${OUTPUT}")
