# fennick_add_test(NAME <name> SOURCES <files...> [LIBS <targets...>] [LABELS <labels...>] [ENV <k=v...>])
# One test executable = one CTest test, run from the runtime folder so it finds
# config/ and skin/ as the programs do.
find_package(GTest REQUIRED)
# Tests labelled "tsan" are built by this target and run again under ThreadSanitizer.
add_custom_target(fennick_tsan_tests)
function(fennick_add_test)
  cmake_parse_arguments(T "" "NAME;TIMEOUT" "SOURCES;LIBS;LABELS;ENV" ${ARGN})
  add_executable(${T_NAME} ${T_SOURCES})
  target_link_libraries(${T_NAME} PRIVATE fennick_core GTest::gtest GTest::gmock GTest::gtest_main ${T_LIBS})
  add_test(NAME ${T_NAME} COMMAND ${T_NAME} WORKING_DIRECTORY ${FENNICK_RUNTIME_DIR})
  if(NOT T_TIMEOUT)
    set(T_TIMEOUT 300)
  endif()
  set_tests_properties(${T_NAME} PROPERTIES TIMEOUT ${T_TIMEOUT})
  if(T_LABELS)
    set_tests_properties(${T_NAME} PROPERTIES LABELS "${T_LABELS}")
    if("tsan" IN_LIST T_LABELS)
      add_dependencies(fennick_tsan_tests ${T_NAME})
    endif()
  endif()
  # Each test keeps its journal of changes and its adapter locks in a folder
  # of its own in the build tree, never in the user's.
  set(T_HOME ${CMAKE_BINARY_DIR}/test-home/${T_NAME})
  file(MAKE_DIRECTORY ${T_HOME}/data ${T_HOME}/run)
  list(APPEND T_ENV XDG_DATA_HOME=${T_HOME}/data XDG_RUNTIME_DIR=${T_HOME}/run)
  set_tests_properties(${T_NAME} PROPERTIES ENVIRONMENT "${T_ENV}")
endfunction()
