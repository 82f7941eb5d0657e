# Warning flags for the project's own targets.
function(kestul_warnings target)
  target_compile_options(${target} PRIVATE
    -Wall -Wextra -Wpedantic -Wshadow -Wconversion
    -Wnon-virtual-dtor -Woverloaded-virtual)
  if(KESTUL_WERROR)
    target_compile_options(${target} PRIVATE -Werror)
  endif()
endfunction()
