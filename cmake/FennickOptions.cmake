# One place for the language standard, warnings and sanitizers of every target.
add_library(fennick_options INTERFACE)
target_compile_features(fennick_options INTERFACE cxx_std_20)
target_compile_options(fennick_options INTERFACE
  $<$<COMPILE_LANGUAGE:CXX>:-Wall -Wextra -Wpedantic -Wshadow -Wold-style-cast -Wnon-virtual-dtor -Woverloaded-virtual>)
if(FENNICK_WERROR)
  target_compile_options(fennick_options INTERFACE $<$<COMPILE_LANGUAGE:CXX>:-Werror>)
  # GCC 12's flow-based bounds warnings misfire at -O2 inside the standard
  # library's inlined copies; they stay visible as warnings but do not fail a build.
  if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
    target_compile_options(fennick_options INTERFACE
      $<$<COMPILE_LANGUAGE:CXX>:-Wno-error=array-bounds -Wno-error=stringop-overflow -Wno-error=stringop-overread>)
  endif()
endif()
if(FENNICK_SANITIZE)
  target_compile_options(fennick_options INTERFACE -fsanitize=${FENNICK_SANITIZE} -fno-omit-frame-pointer -g)
  target_link_options(fennick_options INTERFACE -fsanitize=${FENNICK_SANITIZE})
endif()
# Optimised builds get the hardening Debian builds its own packages with
# (dpkg-buildflags): checked string and memory functions, stack protection,
# read-only relocations resolved at start. fennick and fennickctl run with
# network capabilities, so this matters for the package. Sanitizer builds and
# unoptimised ones go without (_FORTIFY_SOURCE needs optimisation).
if(NOT FENNICK_SANITIZE)
  set(fennick_optimised $<CONFIG:Release,RelWithDebInfo,MinSizeRel>)
  target_compile_options(fennick_options INTERFACE
    "$<${fennick_optimised}:-U_FORTIFY_SOURCE;-D_FORTIFY_SOURCE=2;-fstack-protector-strong;-fstack-clash-protection>"
    "$<${fennick_optimised}:-Wformat;-Werror=format-security>")
  target_link_options(fennick_options INTERFACE "$<${fennick_optimised}:LINKER:-z,relro,-z,now>")
endif()
