# The package's own update source: an apt source in deb822 form naming the publisher's
# repository, and the key that signs it, so the system's updater updates the program like every
# other package. The source is a conffile (dpkg keeps a person's edits and removes it on purge).

add_executable(mirval_apt_source tools/apt_source.cc)
target_link_libraries(mirval_apt_source PRIVATE mirval_config mirval_platform mirval_common
  mirval_third_party)

set(MIRVAL_ARCHIVE_KEYRING mirval-desktop-archive-keyring.asc)
set(MIRVAL_APT_SOURCES_DIR /etc/apt/sources.list.d)
install(FILES packaging/${MIRVAL_ARCHIVE_KEYRING} DESTINATION ${CMAKE_INSTALL_DATADIR}/keyrings)
# Only a system install (the package, or an install to /usr) adds a source to apt: one under
# any other prefix would name a keyring apt does not look for.
install(CODE "
  if(CMAKE_INSTALL_PREFIX STREQUAL \"/usr\")
    execute_process(COMMAND \"$<TARGET_FILE:mirval_apt_source>\"
        \"/usr/${CMAKE_INSTALL_DATADIR}/keyrings/${MIRVAL_ARCHIVE_KEYRING}\"
        \"${MIRVAL_INSTALLED_DIR}/mirval-desktop.sources\"
      RESULT_VARIABLE made)
    if(NOT made EQUAL 0)
      message(FATAL_ERROR \"the apt source could not be made\")
    endif()
    file(INSTALL DESTINATION \"${MIRVAL_APT_SOURCES_DIR}\" TYPE FILE
      FILES \"${MIRVAL_INSTALLED_DIR}/mirval-desktop.sources\")
  endif()
")
set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA ${PROJECT_SOURCE_DIR}/packaging/conffiles)
# lintian holds that only a package named "-apt-source" may add a source; this one's is its own.
install(FILES packaging/lintian-overrides DESTINATION ${CMAKE_INSTALL_DATADIR}/lintian/overrides
  RENAME mirval-desktop)
