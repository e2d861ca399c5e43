# Installs the build into a temporary prefix, runs the installed program on a
# bundled scenario from anywhere, and checks that it found its plugin and data
# folder relative to itself and keeps its configuration in the user's folder;
# then builds the Debian package, checks what it holds and has lintian check
# it: no error.
#   BUILD   the build tree    WORK   a scratch folder
#   LIBDIR  the private library folder under the prefix
set(prefix ${WORK}/prefix)
set(home ${WORK}/home)
file(REMOVE_RECURSE ${WORK})
file(MAKE_DIRECTORY ${home})
execute_process(COMMAND ${CMAKE_COMMAND} --install ${BUILD} --prefix ${prefix}
                OUTPUT_QUIET RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "cmake --install failed: ${status}")
endif()

# A script that saves the configuration; run from the scratch folder, far
# from the build tree, with a home of its own.
file(WRITE ${WORK}/save.sim "skyvane_barlen 42\nwriteconfig\nexec ${prefix}/share/tessary-sim/scenarios/settings_reset_all.sim\n")
execute_process(COMMAND env HOME=${home} XDG_CONFIG_HOME= ${prefix}/bin/tessary-sim --trace ${WORK}/save.sim
                WORKING_DIRECTORY ${WORK}
                OUTPUT_VARIABLE out ERROR_VARIABLE err RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "the installed program failed (${status}):\n${err}\n${out}")
endif()
foreach(expected "console Skyvane loaded"
                 "console wrote ${home}/.config/tessary-sim/config.cfg"
                 "toast \"ALL SETTINGS RESET \\nTO DEFAULT\" \"\" \"sv_logo\""
                 "console Skyvane unloaded")
  string(FIND "${out}" "${expected}" at)
  if(at EQUAL -1)
    message(FATAL_ERROR "the installed program's trace lacks \"${expected}\":\n${out}\n${err}")
  endif()
endforeach()
# The toast's picture came from the installed data folder: nothing refused it.
string(FIND "${out}${err}" "cannot" at)
if(NOT at EQUAL -1)
  message(FATAL_ERROR "the installed program could not do something:\n${out}\n${err}")
endif()
# (the scenario's RESET ALL and OK store the defaults there again)
file(READ ${home}/.config/tessary-sim/config.cfg saved)
string(FIND "${saved}" "skyvane_barlen \"20\"" at)
if(at EQUAL -1)
  message(FATAL_ERROR "the configuration was not kept in the user's folder:\n${saved}")
endif()
if(EXISTS ${prefix}/share/tessary-sim/data/config.cfg)
  message(FATAL_ERROR "the installed data folder was written to")
endif()

# The Debian package holds the same files, under /usr.
execute_process(COMMAND cpack -G DEB -B ${WORK}/package --config ${BUILD}/CPackConfig.cmake
                OUTPUT_VARIABLE out ERROR_VARIABLE err RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "cpack failed:\n${out}\n${err}")
endif()
file(GLOB packages ${WORK}/package/*.deb)
list(LENGTH packages count)
if(NOT count EQUAL 1)
  message(FATAL_ERROR "expected one .deb, found: ${packages}")
endif()
execute_process(COMMAND dpkg-deb --contents ${packages} OUTPUT_VARIABLE listing RESULT_VARIABLE status)
foreach(file ./usr/bin/tessary-sim ./usr/${LIBDIR}/libskyvane.so
             ./usr/${LIBDIR}/libpluginsdk.so ./usr/include/tessary-sim/host/plugin.h
             ./usr/lib/cmake/TessarySim/TessarySimConfig.cmake
             ./usr/share/doc/tessary-sim/copyright ./usr/share/doc/tessary-sim/changelog.gz
             ./usr/share/man/man1/tessary-sim.1.gz
             ./usr/share/tessary-sim/data/sv_logo_short_square.png
             ./usr/share/tessary-sim/scenarios/demo.sim)
  string(FIND "${listing}" "${file}" at)
  if(at EQUAL -1)
    message(FATAL_ERROR "the package lacks ${file}:\n${listing}")
  endif()
endforeach()
execute_process(COMMAND dpkg-deb --field ${packages} Version Depends OUTPUT_VARIABLE fields)
string(FIND "${fields}" "Version: 1.0.2.391" at)
if(at EQUAL -1)
  message(FATAL_ERROR "the package's version is not the project's:\n${fields}")
endif()
# Named for the simulator and its kit; what the CMake package requires, the
# package depends on.
get_filename_component(package_file ${packages} NAME)
string(FIND "${fields}" "libimgui-dev" imgui_needed)
if(NOT package_file MATCHES "^tessary-sim_1\\.0\\.2\\.391_" OR imgui_needed EQUAL -1)
  message(FATAL_ERROR "the package is ${package_file}, depending on:\n${fields}")
endif()
# The pkg-config file names the package's own folders, plainly.
execute_process(COMMAND dpkg-deb --fsys-tarfile ${packages} COMMAND tar -xO --wildcards
                        "*/tessary-sim.pc" OUTPUT_VARIABLE pc RESULT_VARIABLE status)
if(NOT pc MATCHES "\nprefix=/usr\n" OR pc MATCHES "\\.\\./")
  message(FATAL_ERROR "the package's pkg-config file is not plain (${status}):\n${pc}")
endif()
# The long description is one text: each line begins with a blank, a blank
# line is " .", and no list separator of CMake's slips in.
execute_process(COMMAND dpkg-deb --field ${packages} Description OUTPUT_VARIABLE description)
set(nl "\n")
if(description MATCHES "${nl} ?;" OR NOT description MATCHES "${nl} [.]${nl}")
  message(FATAL_ERROR "the package's description is malformed:\n${description}")
endif()

# What Debian checks of a package: errors fail, and the tags are shown.
execute_process(COMMAND lintian ${packages} OUTPUT_VARIABLE tags ERROR_VARIABLE lintian_err
                RESULT_VARIABLE status)
if(status GREATER 1 OR tags MATCHES "(^|\n)E: ")
  message(FATAL_ERROR "lintian finds errors in the package (${status}):\n${tags}${lintian_err}")
endif()
if(NOT tags STREQUAL "")
  message(STATUS "lintian:\n${tags}")
endif()
