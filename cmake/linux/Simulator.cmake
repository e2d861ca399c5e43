# The simulator on Linux: the operating system's calls with POSIX, the
# console with libedit, and where `cmake --install` puts everything.
target_sources(pluginsdk PRIVATE core/platform_posix.cpp core/platform_posix_files.cpp
               core/crash_signals_posix.cpp)
target_link_libraries(pluginsdk PRIVATE ${CMAKE_DL_LIBS} m)
# stb is the SDK library's own: a plugin that needs it links its own copy.
target_link_options(pluginsdk PRIVATE -Wl,--exclude-libs,libstb.a
                    -Wl,--version-script=${TESSARY_SIM_SDK_MAP})
set_property(TARGET pluginsdk APPEND PROPERTY LINK_DEPENDS ${TESSARY_SIM_SDK_MAP})
# A signal stack on every thread, plugins' threads too.
target_sources(tessary-sim PRIVATE app/program/thread_signal_stack.cpp)
target_link_libraries(tessary-sim PRIVATE ${CMAKE_DL_LIBS})
target_link_options(tessary-sim PRIVATE -Wl,--export-dynamic-symbol=pthread_create)
# The counts of --profile: the allocator, the mutex lock and system call
# wrappers defined by the program for every library to bind to. Not under the
# sanitizers, whose own allocator must serve the process.
# skyvane_count_calls(TARGET): a program that counts what its threads do
# through the program's counting functions, shown to every library it loads;
# the benchmarks count with the same ones.
function(skyvane_count_calls target)
  if(SKYVANE_SANITIZE OR SKYVANE_FUZZ)
    return()
  endif()
  set(source ${PROJECT_SOURCE_DIR}/simulator/app/program/call_counters.cpp)
  target_sources(${target} PRIVATE ${source}
                 ${PROJECT_SOURCE_DIR}/simulator/app/program/system_call_watch.cpp)
  # Shown to the libraries: the functions the source marks as shown, read
  # from it, so that a counting function is added in the source alone.
  file(READ ${source} text)
  string(REGEX MATCHALL "visibility\\(\"default\"\\)\\)\\)[^(]*[ *\n]([a-z_]+)\\(" shown "${text}")
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${source})
  foreach(definition ${shown})
    string(REGEX REPLACE ".*[ *\n]([a-z_]+)\\($" "\\1" counted "${definition}")
    target_link_options(${target} PRIVATE -Wl,--export-dynamic-symbol=${counted})
  endforeach()
endfunction()
skyvane_count_calls(tessary-sim)
target_sources(simapp PRIVATE app/program/interactive_console_module.cpp
               app/program/program_module.cpp app/program/stop_signals.cpp
               app/validate/child_process_posix.cpp app/program/fork_server_posix.cpp
               app/explore/explore_runner_posix.cpp)
# The console's line editor, a module of the program's.
add_subdirectory(app/console)

# Installed: the program in bin/, its libraries and modules and the plugin in
# the private folder TESSARY_SIM_INSTALL_LIBDIR (lib/<multiarch>/tessary-sim/,
# lib/tessary-sim/ on a system without one), the data folder and the bundled
# scenarios in share/tessary-sim/. The program finds them relative to itself.
# The same search path in the build tree, where the libraries sit beside the
# program: a build path padded for the install path to be written over it
# would hold empty entries, which the loader reads as the current folder.
set_target_properties(tessary-sim PROPERTIES BUILD_WITH_INSTALL_RPATH ON
                      INSTALL_RPATH "$ORIGIN/../${TESSARY_SIM_INSTALL_LIBDIR}:$ORIGIN")
set_target_properties(pluginsdk simapp simconsole PROPERTIES BUILD_WITH_INSTALL_RPATH ON
                      INSTALL_RPATH "$ORIGIN")
install(TARGETS tessary-sim RUNTIME DESTINATION bin COMPONENT runtime)
install(TARGETS pluginsdk simapp simconsole LIBRARY DESTINATION ${TESSARY_SIM_INSTALL_LIBDIR}
        COMPONENT runtime)
if(SKYVANE_SCREEN_FEATURES)
  set_target_properties(simscreen PROPERTIES BUILD_WITH_INSTALL_RPATH ON INSTALL_RPATH "$ORIGIN")
  install(TARGETS simscreen LIBRARY DESTINATION ${TESSARY_SIM_INSTALL_LIBDIR} COMPONENT runtime)
endif()
install(DIRECTORY ${SKYVANE_DATA_DIR}/ DESTINATION share/tessary-sim/data COMPONENT runtime)
install(DIRECTORY ${PROJECT_SOURCE_DIR}/scenarios/ DESTINATION share/tessary-sim/scenarios
        COMPONENT runtime FILES_MATCHING PATTERN "*.sim")
