# Install rules and the Debian package (`cmake --install`, `cpack -G DEB`).
#
# The desktop entry and the AppStream metainfo are written at install time by a tool built from
# the program's own code, so they name the executable under the prefix actually installed to.

include(GNUInstallDirs)

# What the package's stripping runs (CPACK_STRIP_FILES below).
set(CMAKE_STRIP ${PROJECT_SOURCE_DIR}/packaging/strip CACHE FILEPATH "strip for installs" FORCE)

set(MIRVAL_DESKTOP_ID com.mirval.app)

add_executable(mirval_installed_files tools/installed_files.cc)
target_link_libraries(mirval_installed_files PRIVATE mirval_platform_gtk mirval_native mirval_core
  mirval_config mirval_platform mirval_common mirval_third_party)

install(TARGETS mirval RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
# The page bridge's web process extension, where the program looks for it from its own folder.
# Debian's policy wants shared objects without the executable bit.
install(TARGETS mirval_web_extension LIBRARY DESTINATION ${MIRVAL_WEB_EXTENSIONS_INSTALL_DIR}
  PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)

set(MIRVAL_INSTALLED_DIR ${PROJECT_BINARY_DIR}/installed)
configure_file(packaging/mirval.1.in ${MIRVAL_INSTALLED_DIR}/mirval.1 @ONLY)
install(CODE "
  file(MAKE_DIRECTORY \"${MIRVAL_INSTALLED_DIR}\")
  execute_process(COMMAND \"$<TARGET_FILE:mirval_installed_files>\"
      \"\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}/mirval\"
      \"${MIRVAL_INSTALLED_DIR}/${MIRVAL_DESKTOP_ID}.desktop\"
      \"${PROJECT_SOURCE_DIR}/packaging/${MIRVAL_DESKTOP_ID}.metainfo.xml.in\"
      \"${MIRVAL_INSTALLED_DIR}/${MIRVAL_DESKTOP_ID}.metainfo.xml\"
    RESULT_VARIABLE made)
  if(NOT made EQUAL 0)
    message(FATAL_ERROR \"the installed desktop entry and metainfo could not be made\")
  endif()
  execute_process(COMMAND gzip -9 -n -c \"${PROJECT_SOURCE_DIR}/packaging/changelog\"
    OUTPUT_FILE \"${MIRVAL_INSTALLED_DIR}/changelog.gz\" RESULT_VARIABLE made)
  if(NOT made EQUAL 0)
    message(FATAL_ERROR \"the changelog could not be compressed\")
  endif()
  execute_process(COMMAND gzip -9 -n -c \"${MIRVAL_INSTALLED_DIR}/mirval.1\"
    OUTPUT_FILE \"${MIRVAL_INSTALLED_DIR}/mirval.1.gz\" RESULT_VARIABLE made)
  if(NOT made EQUAL 0)
    message(FATAL_ERROR \"the manual page could not be compressed\")
  endif()
")
install(FILES ${MIRVAL_INSTALLED_DIR}/mirval.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES ${MIRVAL_INSTALLED_DIR}/${MIRVAL_DESKTOP_ID}.desktop
  DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES ${MIRVAL_INSTALLED_DIR}/${MIRVAL_DESKTOP_ID}.metainfo.xml
  DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)
foreach(size 16 32 48 64 128 256 512)
  install(FILES icons/${size}x${size}.png DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps
    RENAME ${MIRVAL_DESKTOP_ID}.png)
endforeach()
install(FILES icons/scalable.svg DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps
  RENAME ${MIRVAL_DESKTOP_ID}.svg)
install(FILES icons/symbolic.svg DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/symbolic/apps
  RENAME ${MIRVAL_DESKTOP_ID}-symbolic.svg)
# Debian's policy asks for the copyright file of every package; the package is native, so its
# changelog is changelog.gz.
install(FILES packaging/copyright ${MIRVAL_INSTALLED_DIR}/changelog.gz
  DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/mirval-desktop)

# Named as the program knows its package: it asks dpkg whether this package owns it.
set(CPACK_PACKAGE_NAME mirval-desktop)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR MIRVAL)
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "MIRVAL - your AI employee on the desktop")
set(CPACK_PACKAGE_CONTACT "MIRVAL <desktop@mirval.example>")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION net)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE https://mirval.example)
# The synopsis is the summary above; this is the extended description.
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION "The desktop program of the MIRVAL service: its web app
in windows of their own, with menus, notifications, a tray icon, downloads,
a global shortcut, and file tasks inside the folders the user authorizes.")
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# The libraries dpkg-shlibdeps finds, and what the program needs beyond them: the system's CAs
# for its own TLS (libcurl only recommends them), and the decoder of the start page's video.
set(CPACK_DEBIAN_PACKAGE_DEPENDS "ca-certificates")
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "gstreamer1.0-libav")
# The icon cache, the desktop database and the AppStream cache are refreshed by the triggers of
# the packages that own them: the package needs no maintainer scripts.
include(CPack)
