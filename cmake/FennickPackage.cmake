# What `cmake --install` lays out, and the Debian package made from it
# (scripts/package). The programs share one program folder, lib/fennick/, with
# config/, skin/ and Tools-Install/ beside them as in the build tree; bin/
# holds links to them, share/ the desktop entry, AppStream metadata, icon, man
# pages, shell completion, and the copyright file, changelog and lintian
# overrides Debian expects of a package.
set(FENNICK_PROGRAM_DIR lib/fennick)

set(FENNICK_LINKED_PROGRAMS fennickctl fennick-logview fennick-devsim)
if(TARGET fennick)
  list(PREPEND FENNICK_LINKED_PROGRAMS fennick)
endif()
foreach(program IN LISTS FENNICK_LINKED_PROGRAMS)
  # Relative links, so the tree works wherever it is unpacked; each program
  # finds its folder through /proc/self/exe, which names the link's target.
  install(CODE "
    set(bin \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/bin\")
    file(MAKE_DIRECTORY \"\${bin}\")
    message(STATUS \"Installing link: \${bin}/${program}\")
    file(CREATE_LINK \"../${FENNICK_PROGRAM_DIR}/${program}\" \"\${bin}/${program}\" SYMBOLIC)")
endforeach()

set(FENNICK_PACKAGING_DIR ${CMAKE_SOURCE_DIR}/packaging)
# The desktop entry is named after the AppStream id, as software centres match
# the two by that name.
set(FENNICK_APP_ID org.example.fennick)
set(FENNICK_MAN_PAGES fennickctl.1 fennick-logview.1 fennick-devsim.1)
if(TARGET fennick)
  install(FILES ${FENNICK_PACKAGING_DIR}/${FENNICK_APP_ID}.desktop DESTINATION share/applications)
  install(FILES ${FENNICK_PACKAGING_DIR}/${FENNICK_APP_ID}.metainfo.xml DESTINATION share/metainfo)
  install(FILES ${CMAKE_SOURCE_DIR}/skin/img/icon.png DESTINATION share/icons/hicolor/256x256/apps
          RENAME fennick.png)
  list(PREPEND FENNICK_MAN_PAGES fennick.1)
endif()
install(FILES ${FENNICK_PACKAGING_DIR}/fennickctl.bash-completion DESTINATION share/bash-completion/completions
        RENAME fennickctl)
install(FILES ${FENNICK_PACKAGING_DIR}/copyright DESTINATION share/doc/fennick)
install(FILES ${FENNICK_PACKAGING_DIR}/lintian-overrides DESTINATION share/lintian/overrides RENAME fennick)

# Man pages and the changelog go in compressed, as Debian keeps them (-n: no
# name or time stamp inside, so the same text gives the same file). The
# package's version has no Debian revision, which makes it a native package,
# whose changelog Debian names changelog.gz.
set(FENNICK_COMPRESSED_DIR ${CMAKE_BINARY_DIR}/compressed)
foreach(page IN LISTS FENNICK_MAN_PAGES ITEMS changelog)
  set(compressed ${FENNICK_COMPRESSED_DIR}/${page}.gz)
  add_custom_command(OUTPUT ${compressed}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${FENNICK_COMPRESSED_DIR}
    COMMAND gzip -9 -n -c ${FENNICK_PACKAGING_DIR}/${page} > ${compressed}
    DEPENDS ${FENNICK_PACKAGING_DIR}/${page}
    COMMENT "Compressing ${page}")
  list(APPEND FENNICK_COMPRESSED_FILES ${compressed})
  if(page STREQUAL "changelog")
    install(FILES ${compressed} DESTINATION share/doc/fennick)
  else()
    install(FILES ${compressed} DESTINATION share/man/man1)
  endif()
endforeach()
add_custom_target(fennick_compressed_docs ALL DEPENDS ${FENNICK_COMPRESSED_FILES})

execute_process(COMMAND dpkg --print-architecture OUTPUT_VARIABLE FENNICK_DEB_ARCH
                OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
if(NOT FENNICK_DEB_ARCH)
  set(FENNICK_DEB_ARCH amd64)
endif()
set(FENNICK_PACKAGE_FILE ${CMAKE_BINARY_DIR}/package/fennick_${PROJECT_VERSION}_${FENNICK_DEB_ARCH}.deb)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME fennick)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT "Fennick developers <fennick@example.org>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "finds intercom devices on the local network and sets them up")
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
  "Fennick finds one maker's network devices (door and indoor intercom units,
among others) on the local network segment, lists them with IP, MAC, model,
room number and firmware, and changes their network settings, reboots or
resets them, and turns many devices' current addresses into static settings
in one batch. It reaches devices outside the computer's own subnet by building
and capturing whole Ethernet frames, for which the programs fennick and
fennickctl receive the capabilities cap_net_raw, cap_net_admin and
cap_net_bind_service when the package is installed.")
set(CPACK_DEBIAN_PACKAGE_SECTION net)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_ARCHITECTURE ${FENNICK_DEB_ARCH})
set(CPACK_DEBIAN_FILE_NAME fennick_${PROJECT_VERSION}_${FENNICK_DEB_ARCH}.deb)
set(CPACK_PACKAGE_DIRECTORY ${CMAKE_BINARY_DIR}/package)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
# Library dependencies come from the programs themselves (dpkg-shlibdeps);
# setcap for the post-install step is the one dependency named here.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "libcap2-bin")
# The Ansible collection in /usr/share/ansible/collections is of use with Debian's Ansible.
set(CPACK_DEBIAN_PACKAGE_SUGGESTS "ansible-core")
set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA ${FENNICK_PACKAGING_DIR}/postinst)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_STRIP_FILES ON)
set(CPACK_FENNICK_PROGRAMS ${FENNICK_LINKED_PROGRAMS})
set(CPACK_FENNICK_STRIP ${CMAKE_STRIP})
set(CPACK_PRE_BUILD_SCRIPTS ${CMAKE_CURRENT_LIST_DIR}/FennickPackageStrip.cmake)
set(CPACK_SOURCE_GENERATOR "")
include(CPack)
