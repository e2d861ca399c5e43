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
#   TESSARY_SIM_CHECK_PLUGINS    run --check-plugin on each plugin built (ON
#                                unless set OFF)
#   TESSARY_SIM_COVERAGE_RUNTIME the source of the coverage runtime (exploring)
#   TESSARY_COVERAGE             ON: every plugin built for exploring (COVERAGE)

# The scripts the functions run, beside this file.
set(_TESSARY_SIM_SCRIPTS ${CMAKE_CURRENT_LIST_DIR})

# How a program of the target system runs here: as it is, or through the
# cross-compiling emulator (Wine for a Windows build); none when it cannot.
function(_tessary_sim_runner out)
  set(runner "")
  set(runs ON)
  if(CMAKE_CROSSCOMPILING)
    if(CMAKE_CROSSCOMPILING_EMULATOR)
      set(runner ${CMAKE_CROSSCOMPILING_EMULATOR})
    else()
      set(runs OFF)
    endif()
  endif()
  set(${out} "${runner}" PARENT_SCOPE)
  set(${out}_RUNS ${runs} PARENT_SCOPE)
endfunction()

# A plugin built for exploring: its sources traced, the runtime (built
# without the tracing, once a build) linked in.
function(_tessary_sim_coverage name)
  if(CMAKE_CXX_COMPILER_ID MATCHES "Clang")
    set(flags -fsanitize-coverage=trace-pc-guard,pc-table,trace-cmp)
  else()
    set(flags -fsanitize-coverage=trace-pc,trace-cmp)
  endif()
  target_compile_options(${name} PRIVATE ${flags})
  # The texts it compares, seen by the runtime on their way to the C library.
  target_link_options(${name} PRIVATE -Wl,--wrap=memcmp -Wl,--wrap=strcmp -Wl,--wrap=strncmp)
  if(NOT TARGET tessary_coverage_runtime)
    add_library(tessary_coverage_runtime OBJECT ${TESSARY_SIM_COVERAGE_RUNTIME})
    set_target_properties(tessary_coverage_runtime PROPERTIES POSITION_INDEPENDENT_CODE ON
                                                              CXX_VISIBILITY_PRESET hidden)
    target_compile_features(tessary_coverage_runtime PRIVATE cxx_std_17)
  endif()
  target_sources(${name} PRIVATE $<TARGET_OBJECTS:tessary_coverage_runtime>)
endfunction()

# tessary_add_plugin(NAME SOURCES file... [VERSION x.y.z.w] [DISPLAY_NAME text]
#                    [NO_CHECK] [COVERAGE])
#
# A plugin library linked the one right way: its own Dear ImGui (never the
# host's), hidden visibility with only the contract exported (the descriptor
# `exports`, getPlugin, deleteMe and the plugin base class's members), every
# symbol resolved at link time. On Windows a DLL, with a version resource when
# VERSION is given; elsewhere a loadable module. Once built, the library is
# checked against the host's contract (tessary-sim --check-plugin, through
# Wine for a Windows build): a library that breaks it fails the build with the
# report. NO_CHECK, or TESSARY_SIM_CHECK_PLUGINS set OFF, leaves the check out.
#
# COVERAGE, or TESSARY_COVERAGE set ON for the whole build, makes a library
# for tessary-sim --explore: the plugin's own sources built with the
# compiler's edge and comparison tracing (GCC: -fsanitize-coverage=trace-pc,
# trace-cmp; clang: trace-pc-guard, pc-table, trace-cmp) and the kit's small
# coverage runtime linked in. It keeps the contract and passes the check.
function(tessary_add_plugin name)
  cmake_parse_arguments(PLUGIN "NO_CHECK;COVERAGE" "VERSION;DISPLAY_NAME" "SOURCES" ${ARGN})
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
  if(PLUGIN_COVERAGE OR TESSARY_COVERAGE)
    _tessary_sim_coverage(${name})
  endif()
  if(DEFINED TESSARY_SIM_CHECK_PLUGINS AND NOT TESSARY_SIM_CHECK_PLUGINS)
    set(PLUGIN_NO_CHECK ON)
  endif()
  _tessary_sim_runner(runner)
  if(NOT PLUGIN_NO_CHECK AND runner_RUNS)
    if(TARGET tessary-sim)
      add_dependencies(${name} tessary-sim) # the program built in the same project
    endif()
    add_custom_command(TARGET ${name} POST_BUILD
                       COMMAND ${CMAKE_COMMAND} "-DRUNNER=${runner}"
                               -DPROGRAM=$<TARGET_FILE:TessarySim::tessary-sim>
                               -DLIBRARY=$<TARGET_FILE:${name}>
                               -P ${_TESSARY_SIM_SCRIPTS}/TessarySimCheckPlugin.cmake
                       COMMENT "Checking ${name} against the host's contract"
                       VERBATIM)
  endif()
endfunction()

# tessary_add_trace_test(NAME PLUGIN target SCRIPT file EXPECT file
#                        [PLUGINS target...] [FRAMES dir [TOLERANCE n]]
#                        [TIMEOUT s] [NO_STRICT])
#
# A test that runs tessary-sim with the plugin (and PLUGINS beside it) on the
# script and compares the trace with EXPECT; with FRAMES, every frame too with
# the pictures stored in that folder (TOLERANCE: the channel difference still
# taken as equal; a build without pictures, for Windows, compares the trace
# alone and says so). The run is --strict (a refused value, a throw, a crash
# fails it) unless NO_STRICT. Its trace goes to NAME.trace in the build
# folder, and ctest shows what the run says: the diff, not the trace. TIMEOUT
# (default 60 s) is the test's ctest TIMEOUT; each call's --callback-timeout
# is half of it, so that a call that hangs is named ("plugin NAME hung in its
# settings page") before ctest ends the test. A cross build runs it through
# the cross-compiling emulator (Wine).
#
# Store traces and frames anew, after a deliberate change, by running the
# tests with TESSARY_EXPECT_UPDATE=1 in the environment
# (TESSARY_EXPECT_UPDATE=1 ctest), or by building the target
# tessary-expect-update, which does that for every trace test.
function(tessary_add_trace_test name)
  cmake_parse_arguments(TRACE "NO_STRICT" "PLUGIN;SCRIPT;EXPECT;FRAMES;TOLERANCE;TIMEOUT"
                        "PLUGINS" ${ARGN})
  if(NOT TRACE_PLUGIN OR NOT TRACE_SCRIPT OR NOT TRACE_EXPECT)
    message(FATAL_ERROR "tessary_add_trace_test(${name}): PLUGIN, SCRIPT and EXPECT are needed")
  endif()
  if(TRACE_TOLERANCE AND NOT TRACE_FRAMES)
    message(FATAL_ERROR "tessary_add_trace_test(${name}): TOLERANCE needs FRAMES")
  endif()
  if(NOT TRACE_TIMEOUT)
    set(TRACE_TIMEOUT 60)
  endif()
  get_filename_component(script ${TRACE_SCRIPT} ABSOLUTE)
  get_filename_component(expect ${TRACE_EXPECT} ABSOLUTE)
  _tessary_sim_runner(runner)
  math(EXPR call_timeout "(${TRACE_TIMEOUT} + 1) / 2")
  set(arguments --no-config --callback-timeout ${call_timeout})
  if(NOT TRACE_NO_STRICT)
    list(APPEND arguments --strict)
  endif()
  foreach(plugin ${TRACE_PLUGIN} ${TRACE_PLUGINS})
    list(APPEND arguments --plugin $<TARGET_FILE:${plugin}>)
  endforeach()
  list(APPEND arguments --trace ${script})
  set(frames)
  if(TRACE_FRAMES)
    get_filename_component(stored_frames ${TRACE_FRAMES} ABSOLUTE)
    set(pictures ON) # both programs draw the same pictures
    set(frames -DFRAMES=${stored_frames} -DFRAMES_OUT=${CMAKE_CURRENT_BINARY_DIR}/${name}-frames
               -DTOLERANCE=${TRACE_TOLERANCE} -DPICTURES=${pictures})
  endif()
  add_test(NAME ${name}
           COMMAND ${CMAKE_COMMAND} "-DRUNNER=${runner}"
                   -DPROGRAM=$<TARGET_FILE:TessarySim::tessary-sim> "-DARGUMENTS=${arguments}"
                   -DEXPECT=${expect} -DOUTPUT=${CMAKE_CURRENT_BINARY_DIR}/${name}.trace
                   ${frames} -P ${_TESSARY_SIM_SCRIPTS}/TessarySimTraceTest.cmake)
  set_tests_properties(${name} PROPERTIES TIMEOUT ${TRACE_TIMEOUT} LABELS tessary-trace)
  if(NOT TARGET tessary-expect-update)
    add_custom_target(tessary-expect-update
                      COMMAND ${CMAKE_COMMAND} -E env TESSARY_EXPECT_UPDATE=1
                              ${CMAKE_CTEST_COMMAND} --test-dir ${CMAKE_BINARY_DIR}
                              -L tessary-trace --verbose
                      COMMENT "Storing every trace test's trace and frames anew"
                      VERBATIM)
  endif()
endfunction()

# tessary_add_validation(NAME PLUGIN target [STRICTNESS n] [SEED n] [TIMEOUT s]
#                        [EXPLORE seconds [JOBS n]])
#
# A test that runs tessary-sim --validate on the plugin: the catalogue of
# tests at STRICTNESS (default 5) from a fixed SEED (default 1), so that a run
# that fails fails again. Failing scripts go to NAME-out/ in the build
# folder, with the command that replays each; a JUnit report to NAME.xml.
# TIMEOUT is each call's --callback-timeout (default 10); the test's own
# ctest TIMEOUT is 600 s.
#
# With EXPLORE, the test explores the plugin instead (tessary-sim --explore
# SECONDS) with JOBS runs at once (default 2), guided by its code's edges when
# the plugin is built for it (COVERAGE, or TESSARY_COVERAGE=ON): the first
# failure is shrunk to NAME-out/, the scripts kept go to NAME-corpus/ and are
# read again by the next run, the report of each function's edges reached to
# NAME-coverage.txt. Its ctest TIMEOUT is SECONDS and 600 s more.
function(tessary_add_validation name)
  cmake_parse_arguments(VALIDATE "" "PLUGIN;STRICTNESS;SEED;TIMEOUT;EXPLORE;JOBS" "" ${ARGN})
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
  _tessary_sim_runner(runner)
  if(VALIDATE_EXPLORE)
    if(NOT VALIDATE_JOBS)
      set(VALIDATE_JOBS 2)
    endif()
    add_test(NAME ${name}
             COMMAND ${runner} $<TARGET_FILE:TessarySim::tessary-sim>
                     --explore ${VALIDATE_EXPLORE} $<TARGET_FILE:${VALIDATE_PLUGIN}>
                     --jobs ${VALIDATE_JOBS} --seed ${VALIDATE_SEED}
                     --callback-timeout ${VALIDATE_TIMEOUT}
                     --validate-out ${CMAKE_CURRENT_BINARY_DIR}/${name}-out
                     --explore-corpus ${CMAKE_CURRENT_BINARY_DIR}/${name}-corpus
                     --report ${CMAKE_CURRENT_BINARY_DIR}/${name}-coverage.txt)
    math(EXPR limit "${VALIDATE_EXPLORE} + 600")
    set_tests_properties(${name} PROPERTIES TIMEOUT ${limit})
    return()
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
