# Checks of the Linux build's own binaries, and of what `cmake --install`
# and CPack make of them.

# The plugin's dynamic symbol table holds the contract and nothing else.
add_test(NAME PluginLibrary.ExportsOnlyTheContract
         COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/checks/exported_symbols.sh $<TARGET_FILE:skyvane>)
# The SDK library shows its own classes and functions, nothing of its C++
# library's instances.
add_test(NAME PluginSdk.ShowsTheSdkOnly
         COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/checks/sdk_exports.sh $<TARGET_FILE:pluginsdk>)
# The simulator's files and functions stay within the sizes a reader holds,
# and no program file that does not draw includes Dear ImGui.
add_test(NAME Sources.FilesAndFunctionsWithinTheirSizes
         COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/checks/source_rules.sh ${PROJECT_SOURCE_DIR})
if(TARGET simscreen)
# The host side holds one copy of Dear ImGui, in its SDK library; the program,
# its library and the screen module define none and export none.
add_test(NAME HostProgram.HoldsNoCopyOfDearImGui
         COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/checks/host_imgui_copy.sh $<TARGET_FILE:pluginsdk>
                 $<TARGET_FILE:tessary-sim> $<TARGET_FILE:simapp> $<TARGET_FILE:simscreen>
                 $<TARGET_FILE:simconsole>)
# A run starts without the graphics libraries or the line editor; the
# modules have them.
add_test(NAME HostProgram.StartsWithoutTheGraphicsLibraries
         COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/checks/startup_libraries.sh $<TARGET_FILE:tessary-sim>
                 $<TARGET_FILE:simapp> $<TARGET_FILE:pluginsdk> $<TARGET_FILE:simscreen>)
endif()

# `cmake --install` into a temporary prefix, the installed program run on a
# scenario, and the Debian package CPack makes of the same files.
add_test(NAME Install.IntoATemporaryPrefixAndAsADebianPackage
         COMMAND ${CMAKE_COMMAND} -DBUILD=${CMAKE_BINARY_DIR} -DLIBDIR=${TESSARY_SIM_INSTALL_LIBDIR}
                 -DWORK=${CMAKE_CURRENT_BINARY_DIR}/install-test
                 -P ${CMAKE_CURRENT_SOURCE_DIR}/install/run_install_test.cmake)
set_tests_properties(Install.IntoATemporaryPrefixAndAsADebianPackage PROPERTIES RUN_SERIAL ON
                     TIMEOUT 900)

# The plugin kit: the template built out of the tree against the installed
# kit, with CMake and with pkg-config, checked and run. Not under the
# sanitizers: it tests what is installed, and the template is built without
# them.
if(NOT SKYVANE_SANITIZE)
  add_test(NAME Kit.TheTemplateBuildsAgainstTheInstalledKit
           COMMAND ${CMAKE_COMMAND} -DBUILD=${CMAKE_BINARY_DIR} -DSYSTEM=Linux
                   -DWORK=${CMAKE_CURRENT_BINARY_DIR}/kit-test
                   -DTEMPLATE=${PROJECT_SOURCE_DIR}/templates/plugin
                   -DSWAPPED=${CMAKE_CURRENT_SOURCE_DIR}/fixtures/swapped_bases_plugin.cpp
                   -P ${CMAKE_CURRENT_SOURCE_DIR}/install/run_kit_test.cmake)
  set_tests_properties(Kit.TheTemplateBuildsAgainstTheInstalledKit PROPERTIES RUN_SERIAL ON)
  # The guide to writing a plugin, its commands run as a developer runs them.
  add_test(NAME Docs.TheGuideToWritingAPluginRuns
           COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/checks/run_guide.sh
                   ${PROJECT_SOURCE_DIR}/docs/writing-a-plugin.md ${PROJECT_SOURCE_DIR}
                   ${CMAKE_BINARY_DIR} ${CMAKE_CURRENT_BINARY_DIR}/guide-test)
  set_tests_properties(Docs.TheGuideToWritingAPluginRuns PROPERTIES RUN_SERIAL ON)
  # The guide to validating a plugin, the same way.
  add_test(NAME Docs.TheValidationGuideRuns
           COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/checks/run_guide.sh
                   ${PROJECT_SOURCE_DIR}/docs/validating-a-plugin.md ${PROJECT_SOURCE_DIR}
                   ${CMAKE_BINARY_DIR} ${CMAKE_CURRENT_BINARY_DIR}/validation-guide-test)
  set_tests_properties(Docs.TheValidationGuideRuns PROPERTIES RUN_SERIAL ON)
endif()
