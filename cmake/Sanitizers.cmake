# AddressSanitizer, UndefinedBehaviorSanitizer (with the float-to-int checks that
# -fsanitize=undefined leaves out on GCC) and LeakSanitizer, failing on any report.
if(SKYVANE_SANITIZE)
  set(SKYVANE_SANITIZER_FLAGS
      -fsanitize=address,undefined,float-cast-overflow,float-divide-by-zero
      -fno-sanitize-recover=all -fno-omit-frame-pointer)
  add_compile_options(${SKYVANE_SANITIZER_FLAGS})
  add_link_options(${SKYVANE_SANITIZER_FLAGS})
endif()

# Fuzzing: every target gets the coverage hooks and the sanitizers; the fuzz
# targets themselves link libFuzzer's driver.
if(SKYVANE_FUZZ)
  set(SKYVANE_FUZZ_FLAGS -fsanitize=fuzzer-no-link,address,undefined,float-cast-overflow
      -fno-sanitize-recover=all -fno-omit-frame-pointer)
  add_compile_options(${SKYVANE_FUZZ_FLAGS})
  add_link_options(-fsanitize=address,undefined)
endif()
