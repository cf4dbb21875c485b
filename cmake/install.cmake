# What `cmake --install` puts where: the program, the matrix library with
# its public headers, a CMake package and a pkg-config file through which
# other projects find the library, and the man page; and the Debian package
# that CPack builds from the same rules.
include(CMakePackageConfigHelpers)

set(FLATRANK_CMAKE_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/Flatrank)

# A shared library build finds its library from wherever the tree is
# installed (~/.local as well as /usr).
if(BUILD_SHARED_LIBS)
  file(RELATIVE_PATH flatrank_bin_to_lib ${CMAKE_INSTALL_FULL_BINDIR} ${CMAKE_INSTALL_FULL_LIBDIR})
  set_target_properties(flatrank PROPERTIES INSTALL_RPATH "$ORIGIN/${flatrank_bin_to_lib}")
endif()

install(TARGETS flatrank RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(TARGETS svd EXPORT FlatrankTargets
  ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR}
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR})
# The C++ interface: libflatrank and flatrank/flatrank.hpp, which includes
# the standard headers only.
install(TARGETS flatrank_library EXPORT FlatrankTargets
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR})
install(FILES src/api/flatrank.hpp DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/flatrank)
# svdutil.h includes svdlib.h and the standard headers only, so these two
# are all that a consumer compiles against.
install(FILES src/svdlib/svdlib.h src/svdutil/svdutil.h
  DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/flatrank)

# find_package(Flatrank) gives the imported targets Flatrank::svd (the
# matrix library) and Flatrank::flatrank (the C++ interface).
install(EXPORT FlatrankTargets NAMESPACE Flatrank:: DESTINATION ${FLATRANK_CMAKE_DIR})
configure_package_config_file(cmake/FlatrankConfig.cmake.in
  ${PROJECT_BINARY_DIR}/FlatrankConfig.cmake
  INSTALL_DESTINATION ${FLATRANK_CMAKE_DIR})
write_basic_package_version_file(${PROJECT_BINARY_DIR}/FlatrankConfigVersion.cmake
  COMPATIBILITY SameMajorVersion)
install(FILES ${PROJECT_BINARY_DIR}/FlatrankConfig.cmake
  ${PROJECT_BINARY_DIR}/FlatrankConfigVersion.cmake
  DESTINATION ${FLATRANK_CMAKE_DIR})

# The pkg-config file names the prefix of the install itself, which
# `cmake --install --prefix DIR` sets after configuring: it is written
# when the tree is installed.
install(CODE "
  set(CMAKE_INSTALL_LIBDIR \"${CMAKE_INSTALL_LIBDIR}\")
  set(CMAKE_INSTALL_INCLUDEDIR \"${CMAKE_INSTALL_INCLUDEDIR}\")
  set(PROJECT_VERSION \"${PROJECT_VERSION}\")
  configure_file(\"${PROJECT_SOURCE_DIR}/cmake/flatrank.pc.in\"
    \"${PROJECT_BINARY_DIR}/flatrank.pc\" @ONLY)")
install(FILES ${PROJECT_BINARY_DIR}/flatrank.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig)

install(FILES man/flatrank.1 DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)

# flatrank plot and report run their drawing scripts from here, found
# relative to the installed program.
install(FILES src/plot/flatrank_plot.py src/plot/flatrank_report.py
  DESTINATION ${CMAKE_INSTALL_DATADIR}/flatrank)

# cpack -G DEB: flatrank_<version>_<arch>.deb, its dependencies found by
# dpkg-shlibdeps from the installed program.
set(FLATRANK_PACKAGE_CONTACT "Flatrank maintainers"
  CACHE STRING "Maintainer field of the Debian package")
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME flatrank)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT ${FLATRANK_PACKAGE_CONTACT})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "SVD scores of the splits of a DNA alignment")
string(JOIN "\n" CPACK_PACKAGE_DESCRIPTION
  "Flatrank scores proposed splits of the taxa of a DNA alignment by how far"
  "each split's flattening matrix of site-pattern frequencies is from rank 4,"
  "on the whole alignment or on sliding windows. The package also holds its"
  "sparse matrix library with the Lanczos SVD solver, its headers, a CMake"
  "package and a pkg-config file.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION science)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# flatrank plot draws with Python 3's matplotlib; the rest runs without it.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "python3-matplotlib")
# A shared library build's package gets a shlibs file, which tells
# packages that link the library which package they depend on.
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS ON)
set(CPACK_PRE_BUILD_SCRIPTS ${PROJECT_SOURCE_DIR}/cmake/deb_manual.cmake)
include(CPack)
