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
