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
    # Optimised, GCC 12 inlines the standard library's strings, vectors and variants far enough
    # to report overlapping copies, overflows and frees of stack storage on paths that do not
    # exist; they stay warnings.
    if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND CMAKE_CXX_COMPILER_VERSION VERSION_LESS 13)
      target_compile_options(${target} PRIVATE -Wno-error=restrict -Wno-error=stringop-overflow
                                             -Wno-error=free-nonheap-object)
    endif()
  endif()
endfunction()
