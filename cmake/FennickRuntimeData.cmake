# config/ and skin/ sit beside the executables in the build tree and when installed.
add_custom_target(fennick_runtime_data ALL
  COMMAND ${CMAKE_COMMAND} -E make_directory ${FENNICK_RUNTIME_DIR}/config ${FENNICK_RUNTIME_DIR}/skin
  COMMAND ${CMAKE_COMMAND} -E copy_directory ${CMAKE_SOURCE_DIR}/config ${FENNICK_RUNTIME_DIR}/config
  COMMAND ${CMAKE_COMMAND} -E copy_directory ${CMAKE_SOURCE_DIR}/skin ${FENNICK_RUNTIME_DIR}/skin
  COMMAND ${CMAKE_COMMAND} -E copy_directory ${CMAKE_SOURCE_DIR}/packaging/Tools-Install ${FENNICK_RUNTIME_DIR}/Tools-Install
  COMMENT "Laying out config/, skin/ and Tools-Install/ beside the executables")
# The installed config/ grants no write to anyone, root included: the settings
# file then lives in each user's configuration folder (shell/settings_location.h),
# and nothing the programs write stays behind in the program folder.
install(DIRECTORY ${CMAKE_SOURCE_DIR}/config DESTINATION lib/fennick
  DIRECTORY_PERMISSIONS OWNER_READ OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
install(DIRECTORY ${CMAKE_SOURCE_DIR}/skin DESTINATION lib/fennick)
install(DIRECTORY ${CMAKE_SOURCE_DIR}/packaging/Tools-Install DESTINATION lib/fennick USE_SOURCE_PERMISSIONS)
