# Installing and packaging: `cmake --install` lays out the shared library
# (SONAME libKXBert_API.so.MAJOR from the project version), the C headers,
# the programs kxbert, kxbert-sim and kxbertd (with its systemd unit), the Python package, the .NET
# declarations, a CMake package (find_package(KXBert CONFIG) gives
# KXBert::KXBert_API) and a pkg-config file (kxbert.pc); `cpack -G DEB` makes
# a Debian package of it. Included from the top CMakeLists.txt on Linux.
include(GNUInstallDirs)
include(CMakePackageConfigHelpers)

set_target_properties(KXBert_API PROPERTIES VERSION ${PROJECT_VERSION} SOVERSION ${PROJECT_VERSION_MAJOR})

set(KXBERT_INSTALL_PYTHONDIR "lib/python3/dist-packages" CACHE STRING
    "Where the Python package kxbert is installed, relative to the prefix (Debian's layout)")
set(KXBERT_INSTALL_CMAKEDIR ${CMAKE_INSTALL_LIBDIR}/cmake/KXBert)

install(TARGETS KXBert_API EXPORT KXBertTargets
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT runtime NAMELINK_COMPONENT runtime
  INCLUDES DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})
install(FILES ${PROJECT_SOURCE_DIR}/include/KXBert_API.h DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})
install(FILES ${PROJECT_SOURCE_DIR}/include/kxbert/last_failure.h ${PROJECT_SOURCE_DIR}/include/kxbert/board_model.h
        ${PROJECT_SOURCE_DIR}/include/kxbert/bathtub_fit.h
        ${PROJECT_SOURCE_DIR}/include/kxbert/instance_summary.h ${PROJECT_SOURCE_DIR}/include/kxbert/sampling_point.h
        DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/kxbert)
install(TARGETS kxbert kxbert-sim kxbertd RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
# The offline helpers the command line computes with (clock plans, clock
# files, the Q-scale fit), so that a program of one's own can do the same.
install(TARGETS kxbert_offline ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR})
install(FILES ${PROJECT_SOURCE_DIR}/include/kxbert/offline.h DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/kxbert)
# The board server's systemd unit (installed, not enabled), its example
# configuration and the description of its HTTP API.
install(FILES ${PROJECT_SOURCE_DIR}/cmake/package/kxbertd.service DESTINATION lib/systemd/system)
install(FILES ${PROJECT_SOURCE_DIR}/scripts/kxbertd.json ${PROJECT_SOURCE_DIR}/server/api/openapi.yaml
  DESTINATION ${CMAKE_INSTALL_DATADIR}/kxbert)

# The Python package, with a _location.py that finds the library and the
# emulator relative to where the package itself lies.
install(DIRECTORY ${CMAKE_BINARY_DIR}/python/kxbert DESTINATION ${KXBERT_INSTALL_PYTHONDIR}
  FILES_MATCHING PATTERN "*.py" PATTERN "_location.py" EXCLUDE PATTERN "__pycache__" EXCLUDE)
file(RELATIVE_PATH kxbert_python_to_library /prefix/${KXBERT_INSTALL_PYTHONDIR}/kxbert /prefix/${CMAKE_INSTALL_LIBDIR})
file(RELATIVE_PATH kxbert_python_to_programs /prefix/${KXBERT_INSTALL_PYTHONDIR}/kxbert /prefix/${CMAKE_INSTALL_BINDIR})
file(WRITE ${CMAKE_BINARY_DIR}/package/_location.py
  "# Where this copy of the package finds the library and the emulator (generated at install).\n"
  "BUILD_TREE = None\nINSTALLED_LIBRARY_DIR = \"${kxbert_python_to_library}\"\n"
  "INSTALLED_PROGRAM_DIR = \"${kxbert_python_to_programs}\"\n")
install(FILES ${CMAKE_BINARY_DIR}/package/_location.py DESTINATION ${KXBERT_INSTALL_PYTHONDIR}/kxbert)

install(FILES ${CMAKE_BINARY_DIR}/bindings/dotnet/KXBertApi.cs ${PROJECT_SOURCE_DIR}/bindings/dotnet/Example.cs
  DESTINATION ${CMAKE_INSTALL_DATADIR}/kxbert/dotnet)

# The CMake package.
install(EXPORT KXBertTargets NAMESPACE KXBert:: DESTINATION ${KXBERT_INSTALL_CMAKEDIR})
configure_package_config_file(${PROJECT_SOURCE_DIR}/cmake/package/KXBertConfig.cmake.in
  ${CMAKE_BINARY_DIR}/package/KXBertConfig.cmake INSTALL_DESTINATION ${KXBERT_INSTALL_CMAKEDIR})
write_basic_package_version_file(${CMAKE_BINARY_DIR}/package/KXBertConfigVersion.cmake
  COMPATIBILITY SameMajorVersion)
install(FILES ${CMAKE_BINARY_DIR}/package/KXBertConfig.cmake ${CMAKE_BINARY_DIR}/package/KXBertConfigVersion.cmake
  DESTINATION ${KXBERT_INSTALL_CMAKEDIR})

# pkg-config, written at install time with the prefix installed to (so a
# prefix of /usr gives -I/usr/include, which pkg-config leaves out), straight
# into the installed tree: two installs at once never share the file.
install(CODE "
  set(KXBERT_PC_LIBDIR \"${CMAKE_INSTALL_LIBDIR}\")
  set(KXBERT_PC_INCLUDEDIR \"${CMAKE_INSTALL_INCLUDEDIR}\")
  set(KXBERT_PC_VERSION \"${PROJECT_VERSION}\")
  set(kxbert_pc \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_LIBDIR}/pkgconfig/kxbert.pc\")
  message(STATUS \"Installing: \${kxbert_pc}\")
  configure_file(\"${PROJECT_SOURCE_DIR}/cmake/package/kxbert.pc.in\" \"\${kxbert_pc}\" @ONLY)
  list(APPEND CMAKE_INSTALL_MANIFEST_FILES \"\${kxbert_pc}\")")

# The Debian package: kxbert_VERSION_ARCH.deb, installed under /usr.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME kxbert)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT "kxbert developers <kxbert@localhost>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Drives bit-error-rate-test boards: C library, command line, emulator, Python and .NET bindings")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_STRIP_FILES ON)  # the programs and the library without their debugging information
set(CPACK_DEBIAN_PACKAGE_SECTION science)
# The libraries the programs and the library link come from dpkg-shlibdeps;
# the Python package needs Debian's interpreter and numpy.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "python3, python3-numpy")
set(CPACK_DEBIAN_PACKAGE_SUGGESTS "python3-matplotlib, python3-pytest, mono-runtime")
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS ON)
include(CPack)

# kxbertd's dashboard, found by the server beside its program
# (bin/../share/kxbert/web).
install(DIRECTORY ${CMAKE_BINARY_DIR}/web/ DESTINATION ${CMAKE_INSTALL_DATADIR}/kxbert/web)
