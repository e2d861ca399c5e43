# Warnings for the project's own targets.
function(skyvane_warnings target)
  if(MSVC)
    target_compile_options(${target} PRIVATE /W4)
    if(SKYVANE_WERROR)
      target_compile_options(${target} PRIVATE /WX)
    endif()
    return()
  endif()
  # Records are filled with designated initializers that name only the fields
  # they set; the rest keep their defaults on purpose.
  target_compile_options(${target} PRIVATE -Wall -Wextra -Wpedantic -Wconversion -Wshadow
                                           -Wno-sign-conversion -Wno-missing-field-initializers)
  if(SKYVANE_WERROR)
    target_compile_options(${target} PRIVATE -Werror)
  endif()
endfunction()
