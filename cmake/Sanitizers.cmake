# AddressSanitizer, UndefinedBehaviorSanitizer (with the float-to-int checks that
# -fsanitize=undefined leaves out on GCC) and LeakSanitizer, failing on any report.
if(SKYVANE_SANITIZE)
  set(SKYVANE_SANITIZER_FLAGS
      -fsanitize=address,undefined,float-cast-overflow,float-divide-by-zero
      -fno-sanitize-recover=all -fno-omit-frame-pointer)
  add_compile_options(${SKYVANE_SANITIZER_FLAGS})
  add_link_options(${SKYVANE_SANITIZER_FLAGS})
endif()
