# Building plugins for the Tessary host and checking them with tessary-sim.
# The project builds its own plugin and its test fixtures with these; the
# installed kit's TessarySimConfig.cmake provides the same to any project
# (find_package(TessarySim CONFIG REQUIRED)).
#
# What they use, set by the project or by the kit's package file:
#   TessarySim::sdk          the host's SDK library (pluginsdk)
#   TessarySim::imgui        a Dear ImGui for a plugin's own copy
#   TessarySim::tessary-sim  the simulator program
#   TESSARY_SIM_PLUGIN_BASE  the source of the plugin base class's members
#   TESSARY_SIM_EXPORT_MAP   the contract's export list (ELF platforms)
#   TESSARY_SIM_VERSION_RC   the template of a DLL's version resource
#   TESSARY_SIM_STATIC_RUNTIME  link options that carry the C++ runtime (MinGW)
#   TESSARY_SIM_ALLOW_UNDEFINED  leave symbols for the program to give (fuzzing)

# tessary_add_plugin(NAME SOURCES file... [VERSION x.y.z.w] [DISPLAY_NAME text])
#
# A plugin library linked the one right way: its own Dear ImGui (never the
# host's), hidden visibility with only the contract exported (the descriptor
# `exports`, getPlugin, deleteMe and the plugin base class's members), every
# symbol resolved at link time. On Windows a DLL, with a version resource when
# VERSION is given; elsewhere a loadable module.
function(tessary_add_plugin name)
  cmake_parse_arguments(PLUGIN "" "VERSION;DISPLAY_NAME" "SOURCES" ${ARGN})
  if(NOT PLUGIN_SOURCES)
    message(FATAL_ERROR "tessary_add_plugin(${name}): no SOURCES")
  endif()
  if(WIN32)
    add_library(${name} SHARED ${PLUGIN_SOURCES} ${TESSARY_SIM_PLUGIN_BASE})
    set_target_properties(${name} PROPERTIES PREFIX "")
    if(PLUGIN_VERSION)
      if(NOT PLUGIN_DISPLAY_NAME)
        set(PLUGIN_DISPLAY_NAME ${name})
      endif()
      set(TESSARY_PLUGIN_NAME ${name})
      set(TESSARY_PLUGIN_VERSION ${PLUGIN_VERSION})
      set(TESSARY_PLUGIN_DISPLAY_NAME ${PLUGIN_DISPLAY_NAME})
      string(REPLACE "." "," TESSARY_PLUGIN_VERSION_COMMAS ${PLUGIN_VERSION})
      set(rc ${CMAKE_CURRENT_BINARY_DIR}/${name}_version.rc)
      configure_file(${TESSARY_SIM_VERSION_RC} ${rc} @ONLY)
      target_sources(${name} PRIVATE ${rc})
    endif()
    target_link_options(${name} PRIVATE -Wl,--exclude-libs,ALL ${TESSARY_SIM_STATIC_RUNTIME})
  else()
    add_library(${name} MODULE ${PLUGIN_SOURCES} ${TESSARY_SIM_PLUGIN_BASE})
    target_link_options(${name} PRIVATE -Wl,--exclude-libs,ALL
                        -Wl,--version-script=${TESSARY_SIM_EXPORT_MAP})
    set_target_properties(${name} PROPERTIES LINK_DEPENDS ${TESSARY_SIM_EXPORT_MAP})
  endif()
  if(NOT TESSARY_SIM_ALLOW_UNDEFINED)
    target_link_options(${name} PRIVATE -Wl,--no-undefined)
  endif()
  set_target_properties(${name} PROPERTIES CXX_VISIBILITY_PRESET hidden
                                           VISIBILITY_INLINES_HIDDEN ON)
  # The contract's headers are C++17.
  target_compile_features(${name} PRIVATE cxx_std_17)
  # Its own Dear ImGui first: the SDK library holds the host's copy, which
  # must never satisfy the plugin's calls.
  target_link_libraries(${name} PRIVATE TessarySim::imgui TessarySim::sdk)
endfunction()

# tessary_add_trace_test(NAME PLUGIN target SCRIPT file EXPECT file)
#
# A test that runs tessary-sim with the plugin on the script under --strict
# and compares the trace with EXPECT; a cross build runs it through the
# cross-compiling emulator (Wine). To store the trace as expected, run the
# same command with --expect-update.
function(tessary_add_trace_test name)
  cmake_parse_arguments(TRACE "" "PLUGIN;SCRIPT;EXPECT" "" ${ARGN})
  if(NOT TRACE_PLUGIN OR NOT TRACE_SCRIPT OR NOT TRACE_EXPECT)
    message(FATAL_ERROR "tessary_add_trace_test(${name}): PLUGIN, SCRIPT and EXPECT are needed")
  endif()
  get_filename_component(script ${TRACE_SCRIPT} ABSOLUTE)
  get_filename_component(expect ${TRACE_EXPECT} ABSOLUTE)
  set(runner)
  if(CMAKE_CROSSCOMPILING AND CMAKE_CROSSCOMPILING_EMULATOR)
    set(runner ${CMAKE_CROSSCOMPILING_EMULATOR})
  endif()
  add_test(NAME ${name}
           COMMAND ${runner} $<TARGET_FILE:TessarySim::tessary-sim> --no-config --strict
                   --plugin $<TARGET_FILE:${TRACE_PLUGIN}> --trace ${script} --expect ${expect})
endfunction()

# tessary_add_validation(NAME PLUGIN target [STRICTNESS n] [SEED n] [TIMEOUT s])
#
# A test that runs tessary-sim --validate on the plugin: the catalogue of
# tests at STRICTNESS (default 5) from a fixed SEED (default 1), so that a run
# that fails fails again. Failing scripts go to NAME-out/ in the build
# folder, with the command that replays each; a JUnit report to NAME.xml.
# TIMEOUT is each call's --callback-timeout (default 10); the test's own
# ctest TIMEOUT is 600 s.
function(tessary_add_validation name)
  cmake_parse_arguments(VALIDATE "" "PLUGIN;STRICTNESS;SEED;TIMEOUT" "" ${ARGN})
  if(NOT VALIDATE_PLUGIN)
    message(FATAL_ERROR "tessary_add_validation(${name}): PLUGIN is needed")
  endif()
  if(NOT VALIDATE_STRICTNESS)
    set(VALIDATE_STRICTNESS 5)
  endif()
  if(NOT VALIDATE_SEED)
    set(VALIDATE_SEED 1)
  endif()
  if(NOT VALIDATE_TIMEOUT)
    set(VALIDATE_TIMEOUT 10)
  endif()
  set(runner)
  if(CMAKE_CROSSCOMPILING AND CMAKE_CROSSCOMPILING_EMULATOR)
    set(runner ${CMAKE_CROSSCOMPILING_EMULATOR})
  endif()
  add_test(NAME ${name}
           COMMAND ${runner} $<TARGET_FILE:TessarySim::tessary-sim>
                   --validate $<TARGET_FILE:${VALIDATE_PLUGIN}>
                   --strictness ${VALIDATE_STRICTNESS} --seed ${VALIDATE_SEED}
                   --callback-timeout ${VALIDATE_TIMEOUT}
                   --validate-out ${CMAKE_CURRENT_BINARY_DIR}/${name}-out
                   --report ${CMAKE_CURRENT_BINARY_DIR}/${name}.xml)
  set_tests_properties(${name} PROPERTIES TIMEOUT 600)
endfunction()
