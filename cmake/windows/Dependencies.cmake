# Libraries for the Windows build, from Debian and nothing copied into the
# repository: Dear ImGui from Debian's source package (fetched by
# scripts/install-deps.sh windows), built as Debian builds it with stb's
# headers from libstb-dev; fmt header-only from libfmt-dev; GoogleTest from the
# sources of Debian's googletest package. Only the headers these need are put
# in an include folder of the build: the Linux include folder stays out of the
# Windows compiler's search path. Defines what the project's targets use on
# every platform (see cmake/linux/Dependencies.cmake).
# The folder of a Debian source package that scripts/install-deps.sh windows
# fetched (.cache/debian-source/FOLDER_GLOB), found by a file in it, in the
# cache variable VARIABLE unless that names one already.
function(skyvane_debian_source variable folder_glob probe what)
  set(${variable} "" CACHE PATH "${what}'s source, from Debian's source package")
  if(NOT ${variable})
    file(GLOB candidates LIST_DIRECTORIES true ${PROJECT_SOURCE_DIR}/.cache/debian-source/${folder_glob})
    list(GET candidates 0 found)
    if(NOT found OR NOT EXISTS ${found}/${probe})
      message(FATAL_ERROR "${what}'s source is missing: run scripts/install-deps.sh windows")
    endif()
    set(${variable} ${found} CACHE PATH "${what}'s source" FORCE)
  endif()
endfunction()
skyvane_debian_source(IMGUI_SOURCE_DIR "imgui-1.86*" imgui.cpp "Dear ImGui")

set(SKYVANE_WINDOWS_INCLUDE ${CMAKE_BINARY_DIR}/include)
file(MAKE_DIRECTORY ${SKYVANE_WINDOWS_INCLUDE}/stb ${SKYVANE_WINDOWS_INCLUDE}/fmt)
foreach(header stb_truetype.h stb_rect_pack.h stb_image.h stb_image_write.h)
  configure_file(/usr/include/stb/${header} ${SKYVANE_WINDOWS_INCLUDE}/stb/${header} COPYONLY)
endforeach()
file(GLOB FMT_HEADERS /usr/include/fmt/*.h)
file(COPY ${FMT_HEADERS} DESTINATION ${SKYVANE_WINDOWS_INCLUDE}/fmt)

# Each module carries its own C++ runtime: a DLL or program runs with nothing
# beside it.
set(SKYVANE_STATIC_RUNTIME "")
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
  # libgcc, libstdc++ and winpthread; the system's DLLs stay imported.
  set(SKYVANE_STATIC_RUNTIME -static)
endif()

# fmt without its library.
add_library(fmt_header_only INTERFACE)
target_include_directories(fmt_header_only SYSTEM INTERFACE ${SKYVANE_WINDOWS_INCLUDE})
target_compile_definitions(fmt_header_only INTERFACE FMT_HEADER_ONLY=1)
add_library(fmt::fmt-header-only ALIAS fmt_header_only)
add_library(fmt::fmt ALIAS fmt_header_only)

# stb's code, built once as libstb carries it: the image reader and writer
# for pictures, truetype and rect-pack for Dear ImGui.
add_library(stb STATIC ${CMAKE_CURRENT_LIST_DIR}/stb.c)
target_include_directories(stb SYSTEM PUBLIC ${SKYVANE_WINDOWS_INCLUDE})
target_compile_options(stb PRIVATE -O2 -w)

# Dear ImGui as Debian's patch builds it: stb_truetype and stb_rect_pack from
# stb's own headers, not the copies in Dear ImGui's tree.
set(IMGUI_CORE_SOURCES ${IMGUI_SOURCE_DIR}/imgui.cpp ${IMGUI_SOURCE_DIR}/imgui_demo.cpp
    ${IMGUI_SOURCE_DIR}/imgui_draw.cpp ${IMGUI_SOURCE_DIR}/imgui_tables.cpp
    ${IMGUI_SOURCE_DIR}/imgui_widgets.cpp)
set(IMGUI_DEBIAN_DEFINITIONS IMGUI_DISABLE_STB_RECT_PACK_IMPLEMENTATION
    "IMGUI_STB_RECT_PACK_FILENAME=<stb/stb_rect_pack.h>"
    IMGUI_DISABLE_STB_TRUETYPE_IMPLEMENTATION
    "IMGUI_STB_TRUETYPE_FILENAME=<stb/stb_truetype.h>")
set(IMGUI_INCLUDE_DIRS ${IMGUI_SOURCE_DIR})

# Optimised as Debian's build flags have it, and its assertions on as in
# Debian's build, whatever the build type says (a Release build's NDEBUG
# would take out the checks that stop a page leaving a style pushed), each
# said on standard error (imgui_assert.h); its own warnings are not ours.
set(IMGUI_BUILD_OPTIONS -UNDEBUG -include ${CMAKE_CURRENT_LIST_DIR}/imgui_assert.h)
if(CMAKE_CXX_COMPILER_ID MATCHES "GNU|Clang")
  list(APPEND IMGUI_BUILD_OPTIONS -O2 -w)
endif()

# A plugin's own static copy.
add_library(imgui_static STATIC ${IMGUI_CORE_SOURCES})
target_include_directories(imgui_static SYSTEM PUBLIC ${IMGUI_SOURCE_DIR} ${SKYVANE_WINDOWS_INCLUDE})
target_compile_definitions(imgui_static PRIVATE ${IMGUI_DEBIAN_DEFINITIONS})
target_compile_options(imgui_static PRIVATE ${IMGUI_BUILD_OPTIONS})
target_link_libraries(imgui_static PUBLIC stb)
add_library(TessarySim::imgui ALIAS imgui_static)

# The host side's one copy, built into the SDK library.
add_library(imgui_host OBJECT ${IMGUI_CORE_SOURCES})
target_include_directories(imgui_host SYSTEM PUBLIC ${IMGUI_SOURCE_DIR} ${SKYVANE_WINDOWS_INCLUDE})
target_compile_definitions(imgui_host PRIVATE ${IMGUI_DEBIAN_DEFINITIONS})
target_compile_options(imgui_host PRIVATE ${IMGUI_BUILD_OPTIONS})
set(IMGUI_HOST_OBJECTS $<TARGET_OBJECTS:imgui_host>)

# GoogleTest from Debian's sources.
if(SKYVANE_TESTS)
  set(gtest_force_shared_crt ON CACHE BOOL "" FORCE)
  set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
  add_subdirectory(/usr/src/googletest ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL)
  foreach(target gtest gtest_main gmock gmock_main)
    target_link_options(${target} INTERFACE ${SKYVANE_STATIC_RUNTIME})
  endforeach()
endif()

# GLFW for the window, from Debian's source package glfw3 (fetched by
# scripts/install-deps.sh windows), built static with its Win32 backend; the
# window's OpenGL is the system's opengl32.dll (Wine's, on X under Wine).
skyvane_debian_source(GLFW_SOURCE_DIR "glfw3-3.*" CMakeLists.txt GLFW)
set(GLFW_BUILD_DOCS OFF CACHE BOOL "" FORCE)
set(GLFW_BUILD_TESTS OFF CACHE BOOL "" FORCE)
set(GLFW_BUILD_EXAMPLES OFF CACHE BOOL "" FORCE)
set(GLFW_INSTALL OFF CACHE BOOL "" FORCE)
set(saved_shared ${BUILD_SHARED_LIBS})
set(BUILD_SHARED_LIBS OFF)
add_subdirectory(${GLFW_SOURCE_DIR} ${CMAKE_BINARY_DIR}/glfw EXCLUDE_FROM_ALL SYSTEM)
set(BUILD_SHARED_LIBS ${saved_shared})
target_compile_options(glfw PRIVATE -w)
# Dear ImGui's GLFW and OpenGL3 backends, from its source, for the window:
# their calls into Dear ImGui bind to the host's one copy in pluginsdk.dll.
set(IMGUI_BACKENDS_DIR ${IMGUI_SOURCE_DIR}/backends)
add_library(imgui_window_backends OBJECT ${IMGUI_BACKENDS_DIR}/imgui_impl_glfw.cpp
            ${IMGUI_BACKENDS_DIR}/imgui_impl_opengl3.cpp)
target_include_directories(imgui_window_backends SYSTEM PRIVATE ${IMGUI_SOURCE_DIR}
                           ${IMGUI_BACKENDS_DIR} ${SKYVANE_WINDOWS_INCLUDE})
target_link_libraries(imgui_window_backends PRIVATE glfw)
target_compile_options(imgui_window_backends PRIVATE ${IMGUI_BUILD_OPTIONS})

# libwebp for animations, from Debian's source package (fetched by
# scripts/install-deps.sh windows), built static: its encoder, its animation
# encoder (libwebpmux) and its demuxer (the tests read animations back).
skyvane_debian_source(WEBP_SOURCE_DIR "libwebp-1.*" CMakeLists.txt libwebp)
foreach(tool ANIM_UTILS CWEBP DWEBP GIF2WEBP IMG2WEBP VWEBP WEBPINFO WEBPMUX EXTRAS)
  set(WEBP_BUILD_${tool} OFF CACHE BOOL "" FORCE)
endforeach()
set(WEBP_BUILD_LIBWEBPMUX ON CACHE BOOL "" FORCE)
set(BUILD_SHARED_LIBS OFF)
add_subdirectory(${WEBP_SOURCE_DIR} ${CMAKE_BINARY_DIR}/libwebp EXCLUDE_FROM_ALL SYSTEM)
set(BUILD_SHARED_LIBS ${saved_shared})
add_library(skyvane_webpmux INTERFACE)
target_link_libraries(skyvane_webpmux INTERFACE libwebpmux webp)
target_include_directories(skyvane_webpmux SYSTEM INTERFACE ${WEBP_SOURCE_DIR}/src)
add_library(PkgConfig::WEBPMUX ALIAS skyvane_webpmux)
add_library(skyvane_webpdemux INTERFACE)
target_link_libraries(skyvane_webpdemux INTERFACE webpdemux webp)
target_include_directories(skyvane_webpdemux SYSTEM INTERFACE ${WEBP_SOURCE_DIR}/src)
add_library(PkgConfig::WEBPDEMUX ALIAS skyvane_webpdemux)
