# What an installation or a package is made of, built on its own: the
# target kxbert_installed builds the library, the programs (kxbertd among them), the Python
# package and the .NET declarations, and no test. `make install` and cpack
# no longer build the whole tree (tests included) first; they lay out what
# kxbert_installed built, and say so at once when it was not built:
#
#   cmake --build build --target kxbert_installed -j"$(nproc)"
#   cd build && cpack -G DEB
#
# Included from the top CMakeLists.txt before any install rule, so that its
# check runs first.
set(CMAKE_SKIP_INSTALL_ALL_DEPENDENCY TRUE)

add_custom_target(kxbert_installed)
add_dependencies(kxbert_installed KXBert_API kxbert kxbert-sim kxbertd kxbert_python kxbert_binding_declarations)

install(CODE "
  foreach(built IN ITEMS \"$<TARGET_FILE:KXBert_API>\" \"$<TARGET_FILE:kxbert>\" \"$<TARGET_FILE:kxbert-sim>\"
                         \"$<TARGET_FILE:kxbertd>\"
                         \"${CMAKE_BINARY_DIR}/python/kxbert/__init__.py\"
                         \"${CMAKE_BINARY_DIR}/bindings/dotnet/KXBertApi.cs\")
    if(NOT EXISTS \"\${built}\")
      message(FATAL_ERROR \"kxbert: \${built} is not built; build what is installed first: \"
                          \"cmake --build ${CMAKE_BINARY_DIR} --target kxbert_installed -j<cores>\")
    endif()
  endforeach()")
