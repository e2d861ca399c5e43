# Libraries from Debian's packages: Dear ImGui (static, PIC), stb, fmt, GoogleTest.
find_package(PkgConfig REQUIRED)
pkg_check_modules(IMGUI REQUIRED imgui)
# Animated pictures: libwebp's animation encoder, and its demuxer for the tests.
pkg_check_modules(WEBPMUX REQUIRED IMPORTED_TARGET libwebpmux)
pkg_check_modules(WEBPDEMUX REQUIRED IMPORTED_TARGET libwebpdemux)
find_package(fmt REQUIRED)

find_path(IMGUI_BACKENDS_DIR imgui_impl_opengl3.h PATH_SUFFIXES imgui/backends REQUIRED)
find_library(IMGUI_ARCHIVE NAMES libimgui.a REQUIRED)
find_library(STB_ARCHIVE NAMES libstb.a REQUIRED)

# A static copy of Dear ImGui for a plugin: it pulls only what the plugin uses.
add_library(imgui_static INTERFACE)
target_include_directories(imgui_static SYSTEM INTERFACE ${IMGUI_INCLUDE_DIRS})
target_link_libraries(imgui_static INTERFACE ${IMGUI_ARCHIVE} ${STB_ARCHIVE} m)

# The host side's one copy: the core objects of the archive, built whole into
# the host's SDK library so that the program and the SDK share them.
set(IMGUI_OBJECT_DIR ${CMAKE_BINARY_DIR}/imgui-objects)
set(IMGUI_HOST_OBJECTS imgui.o imgui_draw.o imgui_widgets.o imgui_tables.o imgui_demo.o)
file(MAKE_DIRECTORY ${IMGUI_OBJECT_DIR})
execute_process(COMMAND ${CMAKE_AR} x ${IMGUI_ARCHIVE} ${IMGUI_HOST_OBJECTS} imgui_impl_opengl3.o
                        imgui_impl_glfw.o
                WORKING_DIRECTORY ${IMGUI_OBJECT_DIR} RESULT_VARIABLE imgui_extract)
if(NOT imgui_extract EQUAL 0)
  message(FATAL_ERROR "cannot take the core objects out of ${IMGUI_ARCHIVE}")
endif()
list(TRANSFORM IMGUI_HOST_OBJECTS PREPEND ${IMGUI_OBJECT_DIR}/)
