# A Debian package of what `cmake --install` puts in place, under /usr:
# `cpack -G DEB --config BUILD/CPackConfig.cmake`. It passes lintian without
# errors: stripped binaries, a copyright file and a changelog, a manual page,
# a maintainer with a real address, the private libraries outside ldconfig's
# folders.
set(SKYVANE_PACKAGE_MAINTAINER "Skyvane developers <developers@skyvane.dev>"
    CACHE STRING "The Debian package's maintainer")
set(SKYVANE_PACKAGE_DATE "Tue, 15 Dec 2026 12:00:00 +0000"
    CACHE STRING "The date of the package's changelog entry (RFC 5322)")

# The documents Debian asks of every package, and the program's manual page,
# compressed as dpkg wants them (gzip -9n: no name, no time inside).
set(package_doc ${CMAKE_BINARY_DIR}/package-doc)
file(MAKE_DIRECTORY ${package_doc})
configure_file(${CMAKE_CURRENT_LIST_DIR}/debian/changelog.in ${package_doc}/changelog @ONLY)
configure_file(${PROJECT_SOURCE_DIR}/docs/tessary-sim.1 ${package_doc}/tessary-sim.1 COPYONLY)
foreach(file changelog tessary-sim.1)
  execute_process(COMMAND gzip -9nf ${file} WORKING_DIRECTORY ${package_doc}
                  RESULT_VARIABLE zipped)
  if(NOT zipped EQUAL 0)
    message(FATAL_ERROR "cannot compress ${package_doc}/${file}")
  endif()
endforeach()
install(FILES ${CMAKE_CURRENT_LIST_DIR}/debian/copyright ${package_doc}/changelog.gz
        DESTINATION share/doc/skyvane COMPONENT runtime)
install(FILES ${package_doc}/tessary-sim.1.gz DESTINATION share/man/man1 COMPONENT runtime)

set(CPACK_PACKAGE_NAME skyvane)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "Skyvane")
set(CPACK_PACKAGE_CONTACT "${SKYVANE_PACKAGE_MAINTAINER}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "flip indicator plugin for the Tessary host, with a host simulator")
# One text: set() would join several strings into a list with ";".
string(CONCAT CPACK_PACKAGE_DESCRIPTION
    "Skyvane draws a small indicator on the Tessary host's canvas every frame: FLIP\n"
    "while the car can still flip, an emptying gauge bar, or NO FLIP. Ten console\n"
    "variables configure it and a settings page edits them.\n"
    "\n"
    "tessary-sim loads plugins the way the Tessary host does and runs them: it\n"
    "traces every call, compares runs with stored traces, renders pictures, opens a\n"
    "window with the settings screen, reloads a rebuilt plugin, records and replays\n"
    "sessions. The plugin kit (headers, SDK library, CMake package TessarySim and a\n"
    "pkg-config file) builds other plugins against it.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION devel)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS_PRIVATE_DIRS ${CMAKE_BINARY_DIR}/bin)
# What a plugin built with the kit needs besides: Dear ImGui and stb for its
# own copy, a compiler and pkg-config.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "libimgui-dev, libstb-dev, g++, pkg-config")
set(CPACK_GENERATOR DEB)
include(CPack)
