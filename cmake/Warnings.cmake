# Warnings apply to our own targets only. scripts/test.sh builds with
# VELLORA_WERROR, so a new warning fails the check.
option(VELLORA_WERROR "Treat compiler warnings as errors" OFF)

function(vellora_warnings target)
  target_compile_options(${target} PRIVATE
    -Wall -Wextra -Wshadow -Wnon-virtual-dtor -Wno-missing-field-initializers)
  if(VELLORA_WERROR)
    target_compile_options(${target} PRIVATE -Werror)
  endif()
endfunction()
