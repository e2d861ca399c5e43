# The simulator on Linux: the operating system's calls with POSIX, the
# console with libedit, and where `cmake --install` puts everything.
target_sources(pluginsdk PRIVATE core/platform_posix.cpp)
target_link_libraries(pluginsdk PRIVATE ${CMAKE_DL_LIBS} m)
# stb is the SDK library's own: a plugin that needs it links its own copy.
target_link_options(pluginsdk PRIVATE -Wl,--exclude-libs,libstb.a)
target_sources(tessary-sim PRIVATE app/interactive_console.cpp app/stop_signals.cpp)
target_link_libraries(tessary-sim PRIVATE ${EDIT_LIBRARY})

# Installed: the program in bin/, its SDK library and the plugin in the
# private folder TESSARY_SIM_INSTALL_LIBDIR (lib/<multiarch>/tessary-sim/,
# lib/tessary-sim/ on a system without one), the data folder and the bundled
# scenarios in share/tessary-sim/. The program finds them relative to itself.
set_target_properties(tessary-sim PROPERTIES INSTALL_RPATH "$ORIGIN/../${TESSARY_SIM_INSTALL_LIBDIR}")
set_target_properties(pluginsdk PROPERTIES INSTALL_RPATH "$ORIGIN")
install(TARGETS tessary-sim RUNTIME DESTINATION bin COMPONENT runtime)
install(TARGETS pluginsdk LIBRARY DESTINATION ${TESSARY_SIM_INSTALL_LIBDIR} COMPONENT runtime)
install(DIRECTORY ${SKYVANE_DATA_DIR}/ DESTINATION share/tessary-sim/data COMPONENT runtime)
install(DIRECTORY ${PROJECT_SOURCE_DIR}/scenarios/ DESTINATION share/tessary-sim/scenarios
        COMPONENT runtime FILES_MATCHING PATTERN "*.sim")
