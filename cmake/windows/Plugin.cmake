# Skyvane on Windows: skyvane.dll beside the program and pluginsdk.dll, which
# it imports from its own folder.
install(TARGETS skyvane RUNTIME DESTINATION bin COMPONENT runtime
        LIBRARY DESTINATION bin COMPONENT runtime)
