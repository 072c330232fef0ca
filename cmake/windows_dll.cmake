# KXBert_API.dll: the library a Windows program loads, built by MinGW-w64.
# Included from src/CMakeLists.txt after kxbert_objects and kxbert_core.
# Beside the DLL in the top of the build tree: the module-definition file
# KXBert_API.def, the MinGW import library libKXBert_API.dll.a and the
# Microsoft import library KXBert_API.lib.

enable_language(RC)

# Windows 7 and later (inet_pton, sockets that programs the host starts do
# not inherit); windows.h without its min and max macros.
target_compile_definitions(kxbert_objects PRIVATE _WIN32_WINNT=0x0601 WIN32_LEAN_AND_MEAN NOMINMAX)
target_link_libraries(kxbert_core PUBLIC ws2_32)

# Boost's headers are header-only where the library uses them (the normal
# distribution), so the build machine's copy serves the cross build; only its
# boost/ folder is put on the path, never the rest of /usr/include.
find_path(KXBERT_BOOST_INCLUDE_DIR boost/math/special_functions/erf.hpp
  PATHS /usr/include NO_CMAKE_FIND_ROOT_PATH REQUIRED)
set(kxbert_boost_headers ${CMAKE_BINARY_DIR}/boost-headers)
file(MAKE_DIRECTORY ${kxbert_boost_headers})
file(CREATE_LINK ${KXBERT_BOOST_INCLUDE_DIR}/boost ${kxbert_boost_headers}/boost SYMBOLIC)
target_include_directories(kxbert_objects SYSTEM PRIVATE ${kxbert_boost_headers})

# The file version is the revision APIGetAPIRev returns.
set(kxbert_revision_source ${PROJECT_SOURCE_DIR}/src/instance/lifecycle.cpp)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${kxbert_revision_source})
file(STRINGS ${kxbert_revision_source} kxbert_revision_line REGEX "kLibraryRevision = [0-9]+\\.[0-9]+")
if(NOT kxbert_revision_line MATCHES "kLibraryRevision = (([0-9]+)\\.([0-9]+))")
  message(FATAL_ERROR "no 'kLibraryRevision = N.N;' in ${kxbert_revision_source}")
endif()
set(KXBERT_REVISION ${CMAKE_MATCH_1})
set(KXBERT_REVISION_MAJOR ${CMAKE_MATCH_2})
set(KXBERT_REVISION_MINOR ${CMAKE_MATCH_3})
math(EXPR KXBERT_DLL_BITS "${CMAKE_SIZEOF_VOID_P} * 8")
configure_file(${PROJECT_SOURCE_DIR}/cmake/KXBert_API.rc.in ${CMAKE_CURRENT_BINARY_DIR}/KXBert_API.rc @ONLY)

# The module-definition file, from the public header and the objects.
if(CMAKE_SIZEOF_VOID_P EQUAL 4)
  set(kxbert_symbol_prefix _)
else()
  set(kxbert_symbol_prefix "")
endif()
set(KXBERT_DEF_FILE ${CMAKE_BINARY_DIR}/KXBert_API.def)
set(kxbert_object_list ${CMAKE_CURRENT_BINARY_DIR}/kxbert_objects.txt)
file(GENERATE OUTPUT ${kxbert_object_list} CONTENT "$<JOIN:$<TARGET_OBJECTS:kxbert_objects>,\n>\n")
add_custom_command(
  OUTPUT ${KXBERT_DEF_FILE}
  COMMAND ${CMAKE_COMMAND} -DHEADER=${KXBERT_PUBLIC_HEADER} -DOBJECTS=${kxbert_object_list}
          -DNM=${CMAKE_NM} -DSYMBOL_PREFIX=${kxbert_symbol_prefix} -DLIBRARY=KXBert_API.dll
          -DOUTPUT=${KXBERT_DEF_FILE} -P ${PROJECT_SOURCE_DIR}/cmake/export_def.cmake
  DEPENDS ${KXBERT_PUBLIC_HEADERS} ${PROJECT_SOURCE_DIR}/cmake/export_def.cmake
          ${PROJECT_SOURCE_DIR}/cmake/public_exports.cmake $<TARGET_OBJECTS:kxbert_objects>
  COMMENT "Module-definition file from the public header"
  VERBATIM)

add_library(KXBert_API SHARED $<TARGET_OBJECTS:kxbert_objects> ${KXBERT_DEF_FILE}
  ${CMAKE_CURRENT_BINARY_DIR}/KXBert_API.rc)
target_include_directories(KXBert_API PUBLIC ${PROJECT_SOURCE_DIR}/include)
set_target_properties(KXBert_API PROPERTIES
  PREFIX ""
  ARCHIVE_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR})
# Self-contained: the C++, GCC and thread runtimes linked in, so the DLL
# imports from Windows system DLLs only. The plain names on 32-bit x86 too.
target_link_options(KXBert_API PRIVATE -static -static-libgcc -static-libstdc++ -Wl,--no-undefined
  $<$<CONFIG:Release,MinSizeRel>:-s>)
if(CMAKE_SIZEOF_VOID_P EQUAL 4)
  target_link_options(KXBert_API PRIVATE -Wl,--kill-at)
endif()
target_link_libraries(KXBert_API PRIVATE Threads::Threads ws2_32)

# Both import libraries come from the module-definition file: on 32-bit x86
# they link a caller's decorated name (APIConnect@8) to the plain export,
# which the one the linker writes from the same file does not. The MinGW one
# replaces the linker's.
if(NOT KXBERT_DLLTOOL)
  set(KXBERT_DLLTOOL ${CMAKE_DLLTOOL})
endif()
add_custom_command(TARGET KXBert_API POST_BUILD
  COMMAND ${KXBERT_DLLTOOL} --kill-at --input-def ${KXBERT_DEF_FILE} --dllname KXBert_API.dll
          --output-lib ${CMAKE_BINARY_DIR}/KXBert_API.lib
  COMMAND ${KXBERT_DLLTOOL} --kill-at --input-def ${KXBERT_DEF_FILE} --dllname KXBert_API.dll
          --output-lib $<TARGET_LINKER_FILE:KXBert_API>
  BYPRODUCTS ${CMAKE_BINARY_DIR}/KXBert_API.lib
  COMMENT "Import libraries from the module-definition file"
  VERBATIM)
