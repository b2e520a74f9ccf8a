# One place for the language standard, warnings and sanitizers of every target.
add_library(fennick_options INTERFACE)
target_compile_features(fennick_options INTERFACE cxx_std_20)
target_compile_options(fennick_options INTERFACE
  $<$<COMPILE_LANGUAGE:CXX>:-Wall -Wextra -Wpedantic>)
if(FENNICK_WERROR)
  target_compile_options(fennick_options INTERFACE $<$<COMPILE_LANGUAGE:CXX>:-Werror>)
endif()
if(FENNICK_SANITIZE)
  target_compile_options(fennick_options INTERFACE -fsanitize=${FENNICK_SANITIZE} -fno-omit-frame-pointer -g)
  target_link_options(fennick_options INTERFACE -fsanitize=${FENNICK_SANITIZE})
endif()
