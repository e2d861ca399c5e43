# Dear ImGui for a plugin's own copy, from Debian's package (libimgui-dev,
# with libstb-dev): its static, position-independent archive, which pulls only
# what the plugin uses, and stb's archive, which Dear ImGui's fonts need.
# Defines TessarySim::imgui, and TESSARY_SIM_IMGUI_ARCHIVE,
# TESSARY_SIM_STB_ARCHIVE and TESSARY_SIM_IMGUI_INCLUDE_DIRS. Used by the
# project and by the installed kit alike.
if(NOT TARGET TessarySim::imgui)
  find_package(PkgConfig REQUIRED)
  pkg_check_modules(TESSARY_SIM_IMGUI REQUIRED imgui)
  find_library(TESSARY_SIM_IMGUI_ARCHIVE NAMES libimgui.a REQUIRED)
  find_library(TESSARY_SIM_STB_ARCHIVE NAMES libstb.a REQUIRED)
  add_library(TessarySim::imgui STATIC IMPORTED GLOBAL)
  set_target_properties(TessarySim::imgui PROPERTIES
    IMPORTED_LOCATION ${TESSARY_SIM_IMGUI_ARCHIVE}
    INTERFACE_INCLUDE_DIRECTORIES "${TESSARY_SIM_IMGUI_INCLUDE_DIRS}"
    INTERFACE_SYSTEM_INCLUDE_DIRECTORIES "${TESSARY_SIM_IMGUI_INCLUDE_DIRS}"
    INTERFACE_LINK_LIBRARIES "${TESSARY_SIM_STB_ARCHIVE};m")
endif()
