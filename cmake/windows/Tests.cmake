# Checks of the Windows build's own binaries, run under Wine through the
# cross-compiling emulator: the plugin DLL's export and import tables and its
# version resource, each also shown to fail on a DLL that breaks it; what the
# Windows program refuses to load; non-ASCII paths; and the traces of the
# Windows simulator against the Linux one.

# skyvane.dll exports exactly the contract and imports the host from pluginsdk.dll.
foreach(check exports imports)
  add_test(NAME WindowsPlugin.${check}
           COMMAND ${CMAKE_COMMAND} -DOBJDUMP=${CMAKE_OBJDUMP} -DDLL=$<TARGET_FILE:skyvane>
                   -DCHECK=${check} -P ${CMAKE_CURRENT_SOURCE_DIR}/checks/check_pe.cmake)
  # The obvious build (everything exported, Dear ImGui taken from the SDK)
  # fails both.
  add_test(NAME WindowsPlugin.${check}RefuseALeakyDll
           COMMAND ${CMAKE_COMMAND} -DOBJDUMP=${CMAKE_OBJDUMP} -DDLL=$<TARGET_FILE:exported_plugin>
                   -DCHECK=${check} -P ${CMAKE_CURRENT_SOURCE_DIR}/checks/check_pe.cmake)
  set_tests_properties(WindowsPlugin.${check}RefuseALeakyDll PROPERTIES WILL_FAIL ON)
endforeach()

# The version resource, read back with GetFileVersionInfoW under Wine.
add_executable(version_info checks/version_info.cpp)
target_link_libraries(version_info PRIVATE version)
target_link_options(version_info PRIVATE ${SKYVANE_STATIC_RUNTIME})
add_test(NAME WindowsPlugin.VersionResource
         COMMAND version_info $<TARGET_FILE:skyvane> ${PROJECT_VERSION} "Skyvane indicator"
                 skyvane.dll)
# Another version expected: the same reader fails.
add_test(NAME WindowsPlugin.VersionResourceRefusesAnotherVersion
         COMMAND version_info $<TARGET_FILE:skyvane> 1.0.2.392 "Skyvane indicator" skyvane.dll)
set_tests_properties(WindowsPlugin.VersionResourceRefusesAnotherVersion PROPERTIES WILL_FAIL ON)

# Libraries that are no plugin for this host, refused with a message.
add_test(NAME WindowsProgram.RefusesWhatIsNoPlugin
         COMMAND ${CMAKE_COMMAND} -DRUNNER=${CMAKE_CROSSCOMPILING_EMULATOR}
                 -DPROGRAM=$<TARGET_FILE:tessary-sim> -DWORK=${CMAKE_CURRENT_BINARY_DIR}/refusals
                 -DSDK=$<TARGET_FILE:pluginsdk> -DWRONG=$<TARGET_FILE:wrong_revision_plugin>
                 -P ${CMAKE_CURRENT_SOURCE_DIR}/checks/load_refusals.cmake)

# What a plugin DLL does inside its calls, counted through its imports.
add_test(NAME WindowsProgram.ProfileCountsAPluginDllsAllocationsAndSystemCalls
         COMMAND ${CMAKE_COMMAND} -DRUNNER=${CMAKE_CROSSCOMPILING_EMULATOR}
                 -DPROGRAM=$<TARGET_FILE:tessary-sim> -DWORK=${CMAKE_CURRENT_BINARY_DIR}/profile
                 -DSKYVANE=$<TARGET_FILE:skyvane> -DFAULTY=$<TARGET_FILE:faulty_plugin>
                 -P ${CMAKE_CURRENT_SOURCE_DIR}/checks/profile_counts.cmake)

# A DLL built for exploring is explored guided, its report named from its
# symbols, and a fault near the corpus found and shrunk.
add_test(NAME WindowsProgram.ExploresADllGuidedByItsOwnEdges
         COMMAND ${CMAKE_COMMAND} -DRUNNER=${CMAKE_CROSSCOMPILING_EMULATOR}
                 -DPROGRAM=$<TARGET_FILE:tessary-sim> -DWORK=${CMAKE_CURRENT_BINARY_DIR}/explore
                 -DDEEP=$<TARGET_FILE:deep_plugin>
                 -P ${CMAKE_CURRENT_SOURCE_DIR}/checks/explore_windows.cmake)
set_tests_properties(WindowsProgram.ExploresADllGuidedByItsOwnEdges PROPERTIES TIMEOUT 700)

# A hang in a plugin DLL's constructors or destructors ends in the timeout.
add_test(NAME WindowsProgram.AHangAsALibraryOpensOrClosesEndsInTheTimeout
         COMMAND ${CMAKE_COMMAND} -DRUNNER=${CMAKE_CROSSCOMPILING_EMULATOR}
                 -DPROGRAM=$<TARGET_FILE:tessary-sim> -DWORK=${CMAKE_CURRENT_BINARY_DIR}/hangs
                 -DHOSTILE=$<TARGET_FILE:hostile_plugin>
                 -P ${CMAKE_CURRENT_SOURCE_DIR}/checks/library_hangs.cmake)

# Dear ImGui's assertions on: a page that leaves a style colour pushed fails.
add_test(NAME WindowsProgram.DearImGuisChecksStopAPageThatLeavesAStylePushed
         COMMAND ${CMAKE_COMMAND} -DRUNNER=${CMAKE_CROSSCOMPILING_EMULATOR}
                 -DPROGRAM=$<TARGET_FILE:tessary-sim> -DWORK=${CMAKE_CURRENT_BINARY_DIR}/imgui-checks
                 -DFAULTY=$<TARGET_FILE:faulty_plugin>
                 -P ${CMAKE_CURRENT_SOURCE_DIR}/checks/imgui_checks.cmake)

# Paths that are not ASCII: UTF-8 inside, wide at the system's calls.
add_test(NAME WindowsProgram.NonAsciiDataConfigurationAndScriptPaths
         COMMAND ${CMAKE_COMMAND} -DRUNNER=${CMAKE_CROSSCOMPILING_EMULATOR}
                 -DPROGRAM=$<TARGET_FILE:tessary-sim> -DWORK=${CMAKE_CURRENT_BINARY_DIR}/utf8
                 -P ${CMAKE_CURRENT_SOURCE_DIR}/checks/utf8_paths.cmake)

# The proof that matters most: the same traces from both builds. The Linux
# simulator comes from the Linux build named by SKYVANE_NATIVE_BUILD; without
# it the test is skipped.
set(SKYVANE_NATIVE_BUILD "${PROJECT_SOURCE_DIR}/build/ci" CACHE PATH
    "A Linux build of the project, for the traces the Windows build must match")
file(GLOB PARITY_SCRIPTS ${PROJECT_SOURCE_DIR}/scenarios/*.sim
     ${PROJECT_SOURCE_DIR}/tests/scenarios/*.sim)
add_test(NAME TraceParity.LinuxAndWindowsGiveTheSameTraces
         COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/checks/trace_parity.sh
                 ${SKYVANE_NATIVE_BUILD}/bin/tessary-sim
                 ${CMAKE_CROSSCOMPILING_EMULATOR} $<TARGET_FILE:tessary-sim>
                 ${SKYVANE_NATIVE_BUILD}/bin/data ${CMAKE_CURRENT_BINARY_DIR}/parity 320
                 ${PARITY_SCRIPTS})
set_tests_properties(TraceParity.LinuxAndWindowsGiveTheSameTraces PROPERTIES
                     SKIP_RETURN_CODE 77 TIMEOUT 1200)

# The window under Wine on a virtual X server: its screenshot is the Linux
# window's, byte for byte.
add_test(NAME WindowsProgram.TheWindowShowsTheGameAndTheSettingsScreenAsOnLinux
         COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/checks/window_screenshot.sh
                 ${SKYVANE_NATIVE_BUILD}/bin/tessary-sim ${CMAKE_CROSSCOMPILING_EMULATOR}
                 $<TARGET_FILE:tessary-sim> ${CMAKE_CURRENT_BINARY_DIR}/window)
set_tests_properties(WindowsProgram.TheWindowShowsTheGameAndTheSettingsScreenAsOnLinux
                     PROPERTIES SKIP_RETURN_CODE 77 TIMEOUT 300)

# --watch in the window under Wine: a replaced DLL is reloaded.
add_test(NAME WindowsProgram.TheWindowReloadsARebuiltPluginDll
         COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/checks/window_watch.sh
                 ${CMAKE_CROSSCOMPILING_EMULATOR} $<TARGET_FILE:tessary-sim>
                 $<TARGET_FILE:skyvane> ${CMAKE_CURRENT_BINARY_DIR}/window-watch)
set_tests_properties(WindowsProgram.TheWindowReloadsARebuiltPluginDll PROPERTIES TIMEOUT 300)

# The Windows plugin kit: the template cross-built out of the tree against the
# installed Windows kit (its toolchain file finds the kit), checked and run by
# the installed program under Wine, with the trace the Linux build gives.
add_test(NAME Kit.TheTemplateBuildsAgainstTheInstalledWindowsKit
         COMMAND ${CMAKE_COMMAND} -E env WINEPREFIX=${CMAKE_BINARY_DIR}/wine-prefix
                 ${CMAKE_COMMAND} -DBUILD=${CMAKE_BINARY_DIR} -DSYSTEM=Windows
                 -DRUNNER=${CMAKE_CROSSCOMPILING_EMULATOR}
                 -DWORK=${CMAKE_CURRENT_BINARY_DIR}/kit-test
                 -DTEMPLATE=${PROJECT_SOURCE_DIR}/templates/plugin
                 -DSWAPPED=${CMAKE_CURRENT_SOURCE_DIR}/fixtures/swapped_bases_plugin.cpp
                 -P ${CMAKE_CURRENT_SOURCE_DIR}/install/run_kit_test.cmake)
set_tests_properties(Kit.TheTemplateBuildsAgainstTheInstalledWindowsKit PROPERTIES RUN_SERIAL ON)
