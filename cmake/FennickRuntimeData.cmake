# config/ and skin/ sit beside the executables in the build tree and when installed.
add_custom_target(fennick_runtime_data ALL
  COMMAND ${CMAKE_COMMAND} -E make_directory ${FENNICK_RUNTIME_DIR}/config ${FENNICK_RUNTIME_DIR}/skin
  COMMAND ${CMAKE_COMMAND} -E copy_directory ${CMAKE_SOURCE_DIR}/config ${FENNICK_RUNTIME_DIR}/config
  COMMAND ${CMAKE_COMMAND} -E copy_directory ${CMAKE_SOURCE_DIR}/skin ${FENNICK_RUNTIME_DIR}/skin
  COMMAND ${CMAKE_COMMAND} -E copy_directory ${CMAKE_SOURCE_DIR}/Tools-Install ${FENNICK_RUNTIME_DIR}/Tools-Install
  COMMENT "Laying out config/, skin/ and Tools-Install/ beside the executables")
install(DIRECTORY ${CMAKE_SOURCE_DIR}/config ${CMAKE_SOURCE_DIR}/skin DESTINATION lib/fennick)
install(DIRECTORY ${CMAKE_SOURCE_DIR}/Tools-Install DESTINATION lib/fennick USE_SOURCE_PERMISSIONS)
