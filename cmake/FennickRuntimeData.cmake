# config/ and skin/ sit beside the executables in the build tree and when installed.
add_custom_target(fennick_runtime_data ALL
  COMMAND ${CMAKE_COMMAND} -E make_directory ${FENNICK_RUNTIME_DIR}/config ${FENNICK_RUNTIME_DIR}/skin
  COMMAND ${CMAKE_COMMAND} -E copy_directory ${CMAKE_SOURCE_DIR}/config ${FENNICK_RUNTIME_DIR}/config
  COMMAND ${CMAKE_COMMAND} -E copy_directory ${CMAKE_SOURCE_DIR}/skin ${FENNICK_RUNTIME_DIR}/skin
  COMMENT "Laying out config/ and skin/ beside the executables")
install(DIRECTORY ${CMAKE_SOURCE_DIR}/config ${CMAKE_SOURCE_DIR}/skin DESTINATION lib/fennick)
