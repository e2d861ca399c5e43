# skyvane.dll: the plugin's code with its own Dear ImGui, the host's functions
# imported from pluginsdk.dll, only the contract exported, and a version
# resource made from the project's version.
set(SKYVANE_RC ${CMAKE_CURRENT_BINARY_DIR}/skyvane_version.rc)
string(REPLACE "." "," SKYVANE_VERSION_COMMAS ${PROJECT_VERSION})
configure_file(${PROJECT_SOURCE_DIR}/source/skyvane_version.rc.in ${SKYVANE_RC} @ONLY)

add_library(skyvane SHARED $<TARGET_OBJECTS:skyvane_core> host/tessary_plugin.cpp ${SKYVANE_RC})
set_target_properties(skyvane PROPERTIES PREFIX "" CXX_VISIBILITY_PRESET hidden
                      VISIBILITY_INLINES_HIDDEN ON)
target_include_directories(skyvane PRIVATE ${CMAKE_CURRENT_SOURCE_DIR})
target_compile_definitions(skyvane PRIVATE TESSARY_BUILDING_PLUGIN)
# Its own Dear ImGui first: the SDK library exports the host's copy, which must
# never satisfy the plugin's calls.
target_link_libraries(skyvane PRIVATE imgui_static pluginsdk fmt::fmt-header-only)
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
  target_link_options(skyvane PRIVATE -Wl,--exclude-libs,ALL -Wl,--no-undefined
                      ${SKYVANE_STATIC_RUNTIME})
endif()
