# Skyvane on Linux: installed beside the host's SDK library, which it loads
# from its own folder.
set_target_properties(skyvane PROPERTIES INSTALL_RPATH "$ORIGIN")
install(TARGETS skyvane LIBRARY DESTINATION lib/tessary-sim COMPONENT runtime)
