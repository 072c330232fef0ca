# The headers that declare the library's C interface, relative to include/:
# the main header and the small ones beside it.
set(KXBERT_PUBLIC_HEADER_NAMES KXBert_API.h kxbert/last_failure.h kxbert/board_model.h kxbert/bathtub_fit.h
    kxbert/instance_summary.h kxbert/sampling_point.h)

# The functions the public headers declare, in their order: every
# "KXBERT_CALL name(" in them. `header` is include/KXBert_API.h; the other
# public headers are read from beside it. Shared by the export lists of both
# platforms.
function(kxbert_public_exports header out_names)
  get_filename_component(include_dir "${header}" DIRECTORY)
  set(names "")
  foreach(relative IN LISTS KXBERT_PUBLIC_HEADER_NAMES)
    file(READ "${include_dir}/${relative}" text)
    string(REGEX MATCHALL "KXBERT_CALL[ \t\r\n]+[A-Za-z_][A-Za-z0-9_]*[ \t\r\n]*\\(" declarations "${text}")
    foreach(declaration IN LISTS declarations)
      string(REGEX REPLACE "KXBERT_CALL[ \t\r\n]+([A-Za-z_][A-Za-z0-9_]*).*" "\\1" name "${declaration}")
      list(APPEND names ${name})
    endforeach()
  endforeach()
  set(${out_names} ${names} PARENT_SCOPE)
endfunction()
