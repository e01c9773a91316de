# Debian package: cpack -G DEB in the build directory writes txtwalk_<version>_<arch>.deb.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME txtwalk)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT "txtwalk maintainers <txtwalk@example.org>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "list the IPv4 address terms of a domain's SPF policy")
set(CPACK_PACKAGE_DESCRIPTION
    "txtwalk fetches the SPF policy of a domain (the DNS TXT record that begins with\n\
v=spf1), follows its include: and redirect= references recursively and prints\n\
every IPv4 address or range that it meets, one per line. It lists; it does not\n\
evaluate: qualifiers are not applied, so excluded ranges are listed too.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION net)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
if(TXTWALK_STATIC AND NOT TXTWALK_SANITIZE)
  # A static binary needs nothing from the system.
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS OFF)
  set(CPACK_DEBIAN_PACKAGE_DEPENDS "")
else()
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
endif()

# Debian ships manual pages compressed (gzip -9n: no name or time stamp, so the bytes are
# reproducible). Compress them in the staging tree, after the install rules ran.
set(CPACK_PRE_BUILD_SCRIPTS ${CMAKE_CURRENT_LIST_DIR}/compress_man_pages.cmake)

include(CPack)
