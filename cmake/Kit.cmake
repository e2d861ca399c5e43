# The plugin kit, installed with the program: the contract's headers (a
# plugin writes #include "host/plugin.h"), the SDK library to link against,
# the source of the plugin base class's members, the export list and the
# version resource's template, a Dear ImGui for plugins on Windows, and the
# CMake package TessarySim with a version file (tessary_add_plugin,
# tessary_add_trace_test); on Linux a pkg-config file as well. Where the
# program and the SDK library themselves go is the platform's
# (cmake/<platform>/Simulator.cmake).
include(CMakePackageConfigHelpers)

set(kit_cmake_dir lib/cmake/TessarySim)
install(FILES ${PROJECT_SOURCE_DIR}/source/host/canvas.h ${PROJECT_SOURCE_DIR}/source/host/cvar.h
              ${PROJECT_SOURCE_DIR}/source/host/declare_plugin.h
              ${PROJECT_SOURCE_DIR}/source/host/export.h ${PROJECT_SOURCE_DIR}/source/host/game.h
              ${PROJECT_SOURCE_DIR}/source/host/plugin.h ${PROJECT_SOURCE_DIR}/source/host/types.h
        DESTINATION include/tessary-sim/host COMPONENT kit)
install(FILES ${TESSARY_SIM_PLUGIN_BASE} ${TESSARY_SIM_EXPORT_MAP} ${TESSARY_SIM_VERSION_RC}
              ${TESSARY_SIM_COVERAGE_RUNTIME} ${PROJECT_SOURCE_DIR}/source/host/coverage_layout.h
        DESTINATION share/tessary-sim/kit COMPONENT kit)

if(WIN32)
  set(TESSARY_SIM_KIT_SYSTEM Windows)
  set(TESSARY_SIM_KIT_SDK bin/pluginsdk.dll)
  set(TESSARY_SIM_KIT_SDK_IMPLIB lib/libpluginsdk.dll.a)
  set(TESSARY_SIM_KIT_STATIC_RUNTIME "${SKYVANE_STATIC_RUNTIME}")
  # Dear ImGui and stb as the project builds them for its own plugins.
  install(TARGETS imgui_static stb ARCHIVE DESTINATION ${TESSARY_SIM_INSTALL_LIBDIR} COMPONENT kit)
  install(FILES ${IMGUI_SOURCE_DIR}/imgui.h ${IMGUI_SOURCE_DIR}/imconfig.h
                ${IMGUI_SOURCE_DIR}/imgui_internal.h ${IMGUI_SOURCE_DIR}/imstb_textedit.h
          DESTINATION include/tessary-sim/imgui COMPONENT kit)
  # The cross build's toolchain file, which finds this kit by itself, and the
  # runner of Windows programs under Wine.
  install(FILES ${PROJECT_SOURCE_DIR}/cmake/windows/mingw-w64.cmake DESTINATION ${kit_cmake_dir}
          COMPONENT kit)
  install(PROGRAMS ${PROJECT_SOURCE_DIR}/cmake/windows/wine-run.sh DESTINATION ${kit_cmake_dir}
          COMPONENT kit)
else()
  set(TESSARY_SIM_KIT_SYSTEM Linux)
  set(TESSARY_SIM_KIT_SDK ${TESSARY_SIM_INSTALL_LIBDIR}/libpluginsdk.so)
  set(TESSARY_SIM_KIT_STATIC_RUNTIME "")
  install(FILES ${PROJECT_SOURCE_DIR}/cmake/linux/TessarySimImGui.cmake
          DESTINATION ${kit_cmake_dir} COMPONENT kit)
  # The pkg-config file where the system's pkg-config looks for this
  # architecture's; it finds the prefix from its own place.
  if(CMAKE_LIBRARY_ARCHITECTURE)
    set(pkgconfig_dir lib/${CMAKE_LIBRARY_ARCHITECTURE}/pkgconfig)
  else()
    set(pkgconfig_dir lib/pkgconfig)
  endif()
  # Written as it is installed, with the prefix of that install (/usr for
  # the package): plain paths, no "lib/.../pkgconfig/../../..".
  install(CODE "set(TESSARY_SIM_PC_PREFIX \"\${CMAKE_INSTALL_PREFIX}\")
                set(TESSARY_SIM_INSTALL_LIBDIR \"${TESSARY_SIM_INSTALL_LIBDIR}\")
                set(PROJECT_VERSION \"${PROJECT_VERSION}\")
                configure_file(\"${PROJECT_SOURCE_DIR}/cmake/linux/tessary-sim.pc.in\"
                               \"${CMAKE_CURRENT_BINARY_DIR}/tessary-sim.pc\" @ONLY)"
          COMPONENT kit)
  install(FILES ${CMAKE_CURRENT_BINARY_DIR}/tessary-sim.pc DESTINATION ${pkgconfig_dir}
          COMPONENT kit)
endif()

configure_file(${PROJECT_SOURCE_DIR}/cmake/TessarySimConfig.cmake.in
               ${CMAKE_CURRENT_BINARY_DIR}/TessarySimConfig.cmake @ONLY)
write_basic_package_version_file(${CMAKE_CURRENT_BINARY_DIR}/TessarySimConfigVersion.cmake
                                 VERSION ${PROJECT_VERSION} COMPATIBILITY SameMajorVersion
                                 ARCH_INDEPENDENT)
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/TessarySimConfig.cmake
              ${CMAKE_CURRENT_BINARY_DIR}/TessarySimConfigVersion.cmake
              ${PROJECT_SOURCE_DIR}/cmake/TessarySim.cmake
              ${PROJECT_SOURCE_DIR}/cmake/TessarySimCheckPlugin.cmake
              ${PROJECT_SOURCE_DIR}/cmake/TessarySimTraceTest.cmake
        DESTINATION ${kit_cmake_dir} COMPONENT kit)
