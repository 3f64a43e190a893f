# Warnings apply to our own targets only. scripts/test.sh builds with
# VELLORA_WERROR, so a new warning fails the check.
option(VELLORA_WERROR "Treat compiler warnings as errors" OFF)

function(vellora_warnings target)
  target_compile_options(${target} PRIVATE
    -Wall -Wextra -Wshadow -Wnon-virtual-dtor -Wno-missing-field-initializers)
  # GCC 12 reports variant members of property values as maybe uninitialised
  # where every path initialises them; Clang agrees that they are.
  if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
    target_compile_options(${target} PRIVATE -Wno-maybe-uninitialized)
  endif()
  if(VELLORA_WERROR)
    target_compile_options(${target} PRIVATE -Werror)
  endif()
endfunction()
