# The functions the public header declares, in its order: every
# "KXBERT_CALL name(" in it. Shared by the export lists of both platforms.
function(kxbert_public_exports header out_names)
  file(READ "${header}" text)
  string(REGEX MATCHALL "KXBERT_CALL[ \t\r\n]+[A-Za-z_][A-Za-z0-9_]*[ \t\r\n]*\\(" declarations "${text}")
  set(names "")
  foreach(declaration IN LISTS declarations)
    string(REGEX REPLACE "KXBERT_CALL[ \t\r\n]+([A-Za-z_][A-Za-z0-9_]*).*" "\\1" name "${declaration}")
    list(APPEND names ${name})
  endforeach()
  set(${out_names} ${names} PARENT_SCOPE)
endfunction()
