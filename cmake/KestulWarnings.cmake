# Warning flags for the project's own targets.
function(kestul_warnings target)
  target_compile_options(${target} PRIVATE
    -Wall -Wextra -Wpedantic -Wshadow -Wconversion
    -Wnon-virtual-dtor -Woverloaded-virtual)
  # clang's -Wconversion also warns on every int index into a std::array; gcc's does not.
  # Keep the two compilers to the same rules (the fuzzing build uses clang).
  if(CMAKE_CXX_COMPILER_ID MATCHES "Clang")
    target_compile_options(${target} PRIVATE -Wno-sign-conversion)
  endif()
  if(KESTUL_WERROR)
    target_compile_options(${target} PRIVATE -Werror)
  endif()
endfunction()
