# The simulator on Windows: pluginsdk.dll (the host's SDK with the one copy of
# Dear ImGui of the host's side, every symbol exported as the Linux library
# exports them) and tessary-sim.exe with the console, scripts, the trace and
# the configuration file. Pictures, the window and the line editor are
# Linux-only.
add_library(imgui_host OBJECT ${IMGUI_CORE_SOURCES})
target_include_directories(imgui_host SYSTEM PUBLIC ${IMGUI_SOURCE_DIR} ${SKYVANE_WINDOWS_INCLUDE})
target_compile_definitions(imgui_host PRIVATE ${IMGUI_DEBIAN_DEFINITIONS})
target_compile_options(imgui_host PRIVATE ${IMGUI_BUILD_OPTIONS})
add_library(pluginsdk SHARED ${PLUGINSDK_SOURCES} core/platform_windows.cpp
            $<TARGET_OBJECTS:imgui_host>)
set_target_properties(pluginsdk PROPERTIES PREFIX "")
target_include_directories(pluginsdk PUBLIC ${PROJECT_SOURCE_DIR}/source
                           ${CMAKE_CURRENT_SOURCE_DIR}/include)
target_include_directories(pluginsdk SYSTEM PUBLIC ${IMGUI_SOURCE_DIR} ${SKYVANE_WINDOWS_INCLUDE})
target_link_libraries(pluginsdk PUBLIC fmt::fmt-header-only)
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
  # Its own objects' symbols exported (CMake hands them to the linker in an
  # archive of its own), nothing of the static runtime.
  target_link_options(pluginsdk PRIVATE -Wl,--export-all-symbols
                      -Wl,--exclude-libs,libgcc.a:libgcc_eh.a:libstdc++.a:libwinpthread.a:libpthread.a
                      ${SKYVANE_STATIC_RUNTIME})
endif()
skyvane_warnings(pluginsdk)

add_executable(tessary-sim
  app/interactive_console_plain.cpp
  app/console_session.cpp
  app/stop_signals_windows.cpp
  app/expected_trace.cpp
  app/session_record.cpp
  app/main.cpp)
target_include_directories(tessary-sim PRIVATE app)
target_compile_definitions(tessary-sim PRIVATE SKYVANE_VERSION="${PROJECT_VERSION}"
                           SKYVANE_SCREEN=0)
target_link_libraries(tessary-sim PRIVATE pluginsdk)
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
  target_link_options(tessary-sim PRIVATE ${SKYVANE_STATIC_RUNTIME})
endif()
skyvane_warnings(tessary-sim)
add_dependencies(tessary-sim skyvane)
# The host's data folder, with its toast image, as the Linux build makes it.
