# Skyvane on Linux: installed beside the host's SDK library, which it loads
# from its own folder.
set_target_properties(skyvane PROPERTIES BUILD_WITH_INSTALL_RPATH ON INSTALL_RPATH "$ORIGIN")
install(TARGETS skyvane LIBRARY DESTINATION ${TESSARY_SIM_INSTALL_LIBDIR} COMPONENT runtime)
