# Installing the desktop application, and the Debian package built from that install by CPack:
#   cmake --build build && (cd build && cpack -G DEB)
# Runtime dependencies come from the binary (dpkg-shlibdeps), not from a hand-kept list.
include(GNUInstallDirs)

set(packaging ${CMAKE_CURRENT_LIST_DIR})
set(app_id com.corvanta.vistrel)

install(TARGETS vistrel RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(TARGETS vistrel_app LIBRARY DESTINATION ${VISTREL_MODULE_INSTALL_DIR}
  PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
install(FILES ${packaging}/${app_id}.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES ${packaging}/${app_id}.metainfo.xml DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)
install(DIRECTORY ${VISTREL_GNOME_EXTENSION_DIR}/
        DESTINATION ${CMAKE_INSTALL_DATADIR}/gnome-shell/extensions/${VISTREL_GNOME_EXTENSION_UUID})
# Every icon size we ship; the @2x picture of 128 is the 256 size.
foreach(pair "32x32.png=32x32" "128x128.png=128x128" "128x128@2x.png=256x256")
  string(REPLACE "=" ";" parts ${pair})
  list(GET parts 0 file)
  list(GET parts 1 size)
  install(FILES ${CMAKE_SOURCE_DIR}/icons/${file} RENAME ${app_id}.png
          DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}/apps)
endforeach()

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME vistrel)
set(CPACK_PACKAGE_VENDOR Corvanta)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "tray assistant that explains what is on your screen")
set(CPACK_PACKAGE_DESCRIPTION
  "Vistrel lives in the tray and explains what is on your screen. Press the global shortcut, circle or highlight a region of the frozen picture of your display, and an AI model explains it: a one-sentence summary first, then the full answer. It keeps a local history of its answers.")
set(CPACK_PACKAGE_CONTACT "Corvanta <vistrel@corvanta.com>")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE https://corvanta.com/vistrel)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA ${packaging}/debian/postinst ${packaging}/debian/postrm)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
include(CPack)
