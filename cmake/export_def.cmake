# Writes the module-definition file of KXBert_API.dll: the functions the public
# header declares, each under its plain name, and nothing else. On 32-bit x86
# each entry carries the __stdcall argument size the compiler gave the
# function's definition (name@N, read from the library's objects), so that
# the import libraries made from it link callers by the decorated name the
# header makes them use, while the DLL exports the plain name.
#   cmake -DHEADER=... -DOBJECTS=LIST_FILE -DNM=... -DSYMBOL_PREFIX=_|"" -DLIBRARY=KXBert_API.dll
#         -DOUTPUT=... -P export_def.cmake
include(${CMAKE_CURRENT_LIST_DIR}/public_exports.cmake)
kxbert_public_exports("${HEADER}" names)

file(STRINGS "${OBJECTS}" objects)
execute_process(COMMAND "${NM}" -g --defined-only ${objects}
  OUTPUT_VARIABLE symbols RESULT_VARIABLE failed)
if(failed)
  message(FATAL_ERROR "${NM} could not read the library's objects")
endif()

set(def "; Generated from the public header: its C interface and nothing else.\nLIBRARY ${LIBRARY}\nEXPORTS\n")
set(missing "")
foreach(name IN LISTS names)
  string(REGEX MATCH "\n[0-9a-fA-F]+ T ${SYMBOL_PREFIX}${name}(@[0-9]+)?\n" found "\n${symbols}")
  if(found)
    string(APPEND def "  ${name}${CMAKE_MATCH_1}\n")
  else()
    list(APPEND missing ${name})
  endif()
endforeach()
if(missing)
  message(FATAL_ERROR "declared in the public header but defined nowhere: ${missing}")
endif()
file(WRITE "${OUTPUT}.tmp" "${def}")
execute_process(COMMAND ${CMAKE_COMMAND} -E copy_if_different "${OUTPUT}.tmp" "${OUTPUT}")
file(REMOVE "${OUTPUT}.tmp")
