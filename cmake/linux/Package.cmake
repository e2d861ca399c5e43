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
        DESTINATION share/doc/tessary-sim COMPONENT runtime)
install(FILES ${package_doc}/tessary-sim.1.gz DESTINATION share/man/man1 COMPONENT runtime)

# Named for the simulator and its kit, which plugin developers install; the
# Skyvane plugin, which the simulator loads by default, comes with them.
set(CPACK_PACKAGE_NAME tessary-sim)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "Skyvane")
set(CPACK_PACKAGE_CONTACT "${SKYVANE_PACKAGE_MAINTAINER}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Tessary host simulator and plugin kit, with the Skyvane plugin")
# One text: set() would join several strings into a list with ";".
string(CONCAT CPACK_PACKAGE_DESCRIPTION
    "tessary-sim loads plugins the way the Tessary host does and runs them: it\n"
    "traces every call, compares runs with stored traces, renders pictures, opens a\n"
    "window with the settings screen, reloads a rebuilt plugin, records and replays\n"
    "sessions, validates a plugin with no script and profiles what it costs a\n"
    "frame. The plugin kit (headers, SDK library, CMake package TessarySim and a\n"
    "pkg-config file) builds other plugins against it.\n"
    "\n"
    "Skyvane, the plugin the simulator loads by default, draws a small indicator\n"
    "on the host's canvas every frame: FLIP while the car can still flip, an\n"
    "emptying gauge bar, or NO FLIP.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION devel)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS_PRIVATE_DIRS ${CMAKE_BINARY_DIR}/bin)
# What a plugin built with the kit needs besides: Dear ImGui and stb for its
# own copy, which the CMake package requires; a compiler and pkg-config; the
# drivers that render pictures headless.
set(CPACK_DEBIAN_PACKAGE_DEPENDS "libimgui-dev, libstb-dev")
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "g++, cmake, pkg-config, libegl-mesa0, libgl1-mesa-dri")
set(CPACK_GENERATOR DEB)
include(CPack)
