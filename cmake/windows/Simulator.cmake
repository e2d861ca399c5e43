# The simulator on Windows: the operating system's calls with the Windows
# API, plain console lines, and each module with its own C++ runtime.
target_sources(pluginsdk PRIVATE core/platform_windows.cpp core/platform_windows_files.cpp
                                 core/crash_signals_windows.cpp)
set_target_properties(pluginsdk PROPERTIES PREFIX "")
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
  # The host's classes and functions and its Dear ImGui exported, as the
  # Linux library shows them: nothing of the static runtime, of the C++
  # library's template instances or of stb.
  set(sdk_exports ${CMAKE_CURRENT_BINARY_DIR}/pluginsdk.def)
  add_custom_command(TARGET pluginsdk PRE_LINK
                     COMMAND ${CMAKE_COMMAND} -DNM=${CMAKE_NM} -DOUTPUT=${sdk_exports}
                             "-DOBJECTS=$<TARGET_OBJECTS:pluginsdk>;${IMGUI_HOST_OBJECTS}"
                             -P ${PROJECT_SOURCE_DIR}/cmake/windows/export_list.cmake
                     VERBATIM)
  target_link_options(pluginsdk PRIVATE ${sdk_exports} ${SKYVANE_STATIC_RUNTIME})
  target_link_options(tessary-sim PRIVATE ${SKYVANE_STATIC_RUNTIME})
  target_link_options(make-logo PRIVATE ${SKYVANE_STATIC_RUNTIME})
endif()
# The counts of --profile: counting functions the program writes into the
# import tables of the SDK library and of each plugin DLL.
target_sources(tessary-sim PRIVATE app/program/call_counters_windows.cpp)
target_sources(simapp PRIVATE app/program/interactive_console_plain.cpp
               app/program/stop_signals_windows.cpp app/validate/child_process_windows.cpp
               app/program/fork_server_none.cpp app/explore/explore_runner_windows.cpp)

# Pictures and the window, built into the program: the program's own
# renderer of Dear ImGui's draw lists (the same bytes as on Linux), PNG
# frames and contact sheets (zlib, from Debian's MinGW package, linked in),
# animations (libwebp, from Debian's source package, linked in), expected
# frames, the frame benchmark, the window with GLFW and OpenGL, and watches
# of the plugins' files: all the Linux program's screen features.
set(ZLIB_USE_STATIC_LIBS ON)
find_package(ZLIB REQUIRED)
target_sources(simapp PRIVATE render/software_renderer.cpp render/sheet.cpp
               render/animation.cpp app/screen/pictures.cpp app/screen/expected_frames.cpp
               app/screen/bench_mode.cpp app/screen/screen_features_render.cpp
               app/screen/window_mode.cpp app/screen/window_view.cpp
               app/screen/plugin_watch_windows.cpp
               render/driver_libraries_windows.cpp $<TARGET_OBJECTS:imgui_window_backends>)
target_include_directories(simapp PRIVATE render app/screen ${IMGUI_BACKENDS_DIR})
target_link_libraries(simapp PRIVATE simimage ZLIB::ZLIB PkgConfig::WEBPMUX glfw opengl32 gdi32)
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
  set_source_files_properties(render/software_renderer.cpp PROPERTIES COMPILE_OPTIONS
                              -ffp-contract=off)
endif()

# Installed: the program, its SDK library and the plugin in bin/ with the data
# folder beside them (bin/data/), where the program finds them; the SDK's
# import library in lib/ for plugins to link against.
install(TARGETS tessary-sim pluginsdk RUNTIME DESTINATION bin COMPONENT runtime
        ARCHIVE DESTINATION lib COMPONENT kit)
install(DIRECTORY ${SKYVANE_DATA_DIR}/ DESTINATION bin/data COMPONENT runtime)
install(DIRECTORY ${PROJECT_SOURCE_DIR}/scenarios/ DESTINATION share/tessary-sim/scenarios
        COMPONENT runtime FILES_MATCHING PATTERN "*.sim")
