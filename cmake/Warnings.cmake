# Warnings that matter, as errors, for the project's own targets.
function(qv_warnings target)
  target_compile_options(${target} PRIVATE -Wall -Wextra -Werror -Wshadow -Wcast-align
    -Wformat=2 -Wnull-dereference)
endfunction()

# The plug-in and renderer also refuse silent narrowing.
function(qv_strict_warnings target)
  qv_warnings(${target})
  target_compile_options(${target} PRIVATE -Wconversion -Wno-sign-conversion)
endfunction()
