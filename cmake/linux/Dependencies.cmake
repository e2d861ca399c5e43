# Libraries from Debian's packages: Dear ImGui (static, PIC), stb, fmt,
# libwebp, GLFW, libedit. Defines what the project's targets use on every
# platform:
#   TessarySim::imgui   a plugin's own copy of Dear ImGui, linked into it
#   IMGUI_HOST_OBJECTS  the host side's one copy, built into the SDK library
#   IMGUI_INCLUDE_DIRS  Dear ImGui's headers
#   stb                 stb's image, truetype and rect-pack code
#   fmt::fmt, fmt::fmt-header-only
find_package(fmt REQUIRED)
include(${CMAKE_CURRENT_LIST_DIR}/TessarySimImGui.cmake)
set(IMGUI_ARCHIVE ${TESSARY_SIM_IMGUI_ARCHIVE})
set(IMGUI_INCLUDE_DIRS ${TESSARY_SIM_IMGUI_INCLUDE_DIRS})
find_path(IMGUI_BACKENDS_DIR imgui_impl_opengl3.h PATH_SUFFIXES imgui/backends REQUIRED)

add_library(stb INTERFACE)
target_link_libraries(stb INTERFACE ${TESSARY_SIM_STB_ARCHIVE})

# The host side's one copy: the core objects of the archive, built whole into
# the host's SDK library so that the program and the SDK share them; and the
# backends the program's window and pictures use.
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

# Pictures, the window and the line editor.
if(SKYVANE_SCREEN_FEATURES)
  pkg_check_modules(WEBPMUX REQUIRED IMPORTED_TARGET libwebpmux)
  pkg_check_modules(WEBPDEMUX REQUIRED IMPORTED_TARGET libwebpdemux)
  find_package(OpenGL REQUIRED COMPONENTS OpenGL EGL)
  find_package(glfw3 REQUIRED)
  find_package(ZLIB REQUIRED)
endif()
find_library(EDIT_LIBRARY NAMES edit REQUIRED)

if(SKYVANE_TESTS)
  find_package(GTest REQUIRED)
endif()
