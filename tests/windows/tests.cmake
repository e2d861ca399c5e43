# Tests of the Windows build, run under Wine through the cross-compiling
# emulator: the plugin DLL's export and import tables and its version
# resource, each also shown to fail on a DLL that breaks it, and the traces of
# the Windows simulator against the Linux one.

# skyvane.dll exports exactly the contract and imports the host from pluginsdk.dll.
foreach(check exports imports)
  add_test(NAME WindowsPlugin.${check}
           COMMAND ${CMAKE_COMMAND} -DOBJDUMP=${CMAKE_OBJDUMP} -DDLL=$<TARGET_FILE:skyvane>
                   -DCHECK=${check} -P ${CMAKE_CURRENT_SOURCE_DIR}/windows/check_pe.cmake)
  # A DLL with one export too many and Dear ImGui taken from the SDK fails both.
  add_test(NAME WindowsPlugin.${check}RefuseALeakyDll
           COMMAND ${CMAKE_COMMAND} -DOBJDUMP=${CMAKE_OBJDUMP} -DDLL=$<TARGET_FILE:leaky_plugin>
                   -DCHECK=${check} -P ${CMAKE_CURRENT_SOURCE_DIR}/windows/check_pe.cmake)
  set_tests_properties(WindowsPlugin.${check}RefuseALeakyDll PROPERTIES WILL_FAIL ON)
endforeach()
add_library(leaky_plugin SHARED windows/leaky_plugin.cpp)
set_target_properties(leaky_plugin PROPERTIES PREFIX "")
target_include_directories(leaky_plugin PRIVATE ${PROJECT_SOURCE_DIR}/source)
target_link_libraries(leaky_plugin PRIVATE pluginsdk)
target_link_options(leaky_plugin PRIVATE ${SKYVANE_STATIC_RUNTIME})

# The version resource, read back with GetFileVersionInfoW under Wine.
add_executable(version_info windows/version_info.cpp)
target_link_libraries(version_info PRIVATE version)
target_link_options(version_info PRIVATE ${SKYVANE_STATIC_RUNTIME})
add_test(NAME WindowsPlugin.VersionResource
         COMMAND version_info $<TARGET_FILE:skyvane> ${PROJECT_VERSION} "Skyvane indicator"
                 skyvane.dll)
# Another version expected: the same reader fails.
add_test(NAME WindowsPlugin.VersionResourceRefusesAnotherVersion
         COMMAND version_info $<TARGET_FILE:skyvane> 1.0.2.392 "Skyvane indicator" skyvane.dll)
set_tests_properties(WindowsPlugin.VersionResourceRefusesAnotherVersion PROPERTIES WILL_FAIL ON)

# The proof that matters most: the same traces from both builds. The Linux
# simulator comes from the Linux build named by SKYVANE_NATIVE_BUILD; without
# it the test is skipped.
set(SKYVANE_NATIVE_BUILD "${PROJECT_SOURCE_DIR}/build/ci" CACHE PATH
    "A Linux build of the project, for the traces the Windows build must match")
file(GLOB PARITY_SCRIPTS ${PROJECT_SOURCE_DIR}/scenarios/*.sim
     ${PROJECT_SOURCE_DIR}/tests/scenarios/*.sim)
add_test(NAME TraceParity.LinuxAndWindowsGiveTheSameTraces
         COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/windows/trace_parity.sh
                 ${SKYVANE_NATIVE_BUILD}/bin/tessary-sim
                 ${PROJECT_SOURCE_DIR}/cmake/wine-run.sh $<TARGET_FILE:tessary-sim>
                 ${SKYVANE_NATIVE_BUILD}/bin/data ${CMAKE_CURRENT_BINARY_DIR}/parity 320
                 ${PARITY_SCRIPTS})
set_tests_properties(TraceParity.LinuxAndWindowsGiveTheSameTraces PROPERTIES
                     SKIP_RETURN_CODE 77 TIMEOUT 1200)

# The plugin's and the simulator's own tests that need neither pictures nor a
# window, on the Windows build: GoogleTest from Debian's sources, each test in
# a process of its own under Wine, as on Linux.
include(GoogleTest)
file(MAKE_DIRECTORY ${CMAKE_BINARY_DIR}/bin/data)

function(skyvane_windows_plugin name source)
  add_library(${name} SHARED ${source} ${PROJECT_SOURCE_DIR}/source/host/tessary_plugin.cpp)
  set_target_properties(${name} PROPERTIES PREFIX "" CXX_VISIBILITY_PRESET hidden)
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR}/source)
  target_link_libraries(${name} PRIVATE imgui_static pluginsdk)
  target_link_options(${name} PRIVATE -Wl,--exclude-libs,ALL ${SKYVANE_STATIC_RUNTIME})
endfunction()
skyvane_windows_plugin(meter_plugin fixtures/meter_plugin.cpp)
skyvane_windows_plugin(detached_plugin fixtures/detached_plugin.cpp)
skyvane_windows_plugin(hostile_plugin fixtures/hostile_plugin.cpp)

add_library(gui_driver STATIC support/gui_driver.cpp)
target_link_libraries(gui_driver PUBLIC pluginsdk)
target_include_directories(gui_driver PUBLIC ${CMAKE_CURRENT_SOURCE_DIR})

function(skyvane_windows_test name)
  cmake_parse_arguments(ARG "IN_PROCESS" "" "SOURCES" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE pluginsdk gmock gtest gtest_main)
  target_include_directories(${name} PRIVATE ${CMAKE_CURRENT_SOURCE_DIR})
  target_compile_definitions(${name} PRIVATE
    SKYVANE_PLUGIN_PATH="$<TARGET_FILE:skyvane>"
    SKYVANE_BIN_DIR="${CMAKE_BINARY_DIR}/bin"
    SKYVANE_SOURCE_DIR="${PROJECT_SOURCE_DIR}"
    SKYVANE_DETACHED_PATH="$<TARGET_FILE:detached_plugin>"
    SKYVANE_METER_PATH="$<TARGET_FILE:meter_plugin>"
    SKYVANE_HOSTILE_PATH="$<TARGET_FILE:hostile_plugin>")
  target_link_options(${name} PRIVATE ${SKYVANE_STATIC_RUNTIME})
  if(ARG_IN_PROCESS)
    target_sources(${name} PRIVATE $<TARGET_OBJECTS:skyvane_core>)
    target_link_libraries(${name} PRIVATE skyvane_core)
  endif()
  add_dependencies(${name} skyvane meter_plugin detached_plugin hostile_plugin)
  skyvane_warnings(${name})
  gtest_discover_tests(${name} DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 120)
endfunction()

skyvane_windows_test(text_format_test SOURCES simulator/text_format_test.cpp)
skyvane_windows_test(console_test SOURCES simulator/console_test.cpp)
skyvane_windows_test(car_driver_test SOURCES simulator/car_driver_test.cpp)
skyvane_windows_test(host_commands_test SOURCES simulator/host_commands_test.cpp)
skyvane_windows_test(lifecycle_soak_test SOURCES simulator/lifecycle_soak_test.cpp)
skyvane_windows_test(several_plugins_test SOURCES simulator/several_plugins_test.cpp)
# Exceptions thrown in a plugin DLL, with its own static C++ runtime, caught by
# the host in pluginsdk.dll.
skyvane_windows_test(hostile_plugin_test SOURCES simulator/hostile_plugin_test.cpp)
skyvane_windows_test(indicator_test SOURCES plugin/indicator_test.cpp IN_PROCESS)
skyvane_windows_test(settings_variables_test SOURCES plugin/settings_variables_test.cpp IN_PROCESS)
foreach(test settings_frame_test colors_section_test sizes_section_test location_section_test)
  skyvane_windows_test(${test} SOURCES settings/${test}.cpp IN_PROCESS)
  target_link_libraries(${test} PRIVATE gui_driver)
endforeach()

# Libraries that are no plugin for this host, refused with a message.
add_library(wrong_revision_plugin SHARED fixtures/wrong_revision_plugin.cpp)
set_target_properties(wrong_revision_plugin PROPERTIES PREFIX "")
target_include_directories(wrong_revision_plugin PRIVATE ${PROJECT_SOURCE_DIR}/source)
target_link_options(wrong_revision_plugin PRIVATE ${SKYVANE_STATIC_RUNTIME})
add_test(NAME WindowsProgram.RefusesWhatIsNoPlugin
         COMMAND ${CMAKE_COMMAND} -DRUNNER=${PROJECT_SOURCE_DIR}/cmake/wine-run.sh
                 -DPROGRAM=$<TARGET_FILE:tessary-sim> -DWORK=${CMAKE_CURRENT_BINARY_DIR}/refusals
                 -DSDK=$<TARGET_FILE:pluginsdk> -DWRONG=$<TARGET_FILE:wrong_revision_plugin>
                 -P ${CMAKE_CURRENT_SOURCE_DIR}/windows/load_refusals.cmake)

# Paths that are not ASCII: UTF-8 inside, wide at the system's calls.
add_test(NAME WindowsProgram.NonAsciiDataConfigurationAndScriptPaths
         COMMAND ${CMAKE_COMMAND} -DRUNNER=${PROJECT_SOURCE_DIR}/cmake/wine-run.sh
                 -DPROGRAM=$<TARGET_FILE:tessary-sim> -DWORK=${CMAKE_CURRENT_BINARY_DIR}/utf8
                 -P ${CMAKE_CURRENT_SOURCE_DIR}/windows/utf8_paths.cmake)

# The project's scenario scripts, compared with their expected traces by the
# Windows program itself (--expect), as on Linux.
file(GLOB scenario_scripts ${CMAKE_CURRENT_SOURCE_DIR}/scenarios/*.sim)
foreach(script ${scenario_scripts})
  get_filename_component(scenario ${script} NAME_WE)
  add_test(NAME Scenario.${scenario}
           COMMAND ${CMAKE_COMMAND} -DRUNNER=${PROJECT_SOURCE_DIR}/cmake/wine-run.sh
                   -DPROGRAM=$<TARGET_FILE:tessary-sim> -DSCRIPT=${script}
                   -P ${CMAKE_CURRENT_SOURCE_DIR}/scenarios/run_scenario.cmake)
endforeach()
