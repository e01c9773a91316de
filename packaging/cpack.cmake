# Packages: cpack -G DEB writes txtwalk_<version>_<arch>.deb, cpack -G RPM
# txtwalk-<version>-1.<arch>.rpm, both from the install rules of this tree.
include(GNUInstallDirs)

# The copyright file in Debian's machine-readable format, its licence text taken from LICENSE.
file(READ ${PROJECT_SOURCE_DIR}/LICENSE license)
string(REGEX MATCH "Copyright \\(c\\) ([^\n]*)" unused "${license}")
set(license_holder "${CMAKE_MATCH_1}")
string(REGEX MATCH "Permission is hereby granted.*" license_body "${license}")
string(STRIP "${license_body}" license_body)
string(REGEX REPLACE "\n\n" "\n.\n" license_body "${license_body}")
string(REGEX REPLACE "\n" "\n " license_body "${license_body}")
file(CONFIGURE OUTPUT ${PROJECT_BINARY_DIR}/packaging/copyright CONTENT
"Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/
Upstream-Name: txtwalk

Files: *
Copyright: ${license_holder}
License: Expat
 ${license_body}
" @ONLY)
set(doc_dir ${CMAKE_INSTALL_DATADIR}/doc/txtwalk)
install(FILES ${PROJECT_BINARY_DIR}/packaging/copyright DESTINATION ${doc_dir})
# Debian's changelog format; the package script below compresses it to changelog.gz.
install(FILES ${PROJECT_SOURCE_DIR}/packaging/changelog DESTINATION ${doc_dir})

set(CPACK_PACKAGE_NAME txtwalk)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "the txtwalk authors")
set(CPACK_PACKAGE_CONTACT "txtwalk maintainers <txtwalk@example.org>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "list the IPv4 address terms of a domain's SPF policy")
set(CPACK_PACKAGE_DESCRIPTION
    "txtwalk fetches the SPF policy of a domain (the DNS TXT record that begins with\n\
v=spf1), follows its include: and redirect= references recursively and prints\n\
every IPv4 address or range that it meets, one per line. It lists; it does not\n\
evaluate: qualifiers are not applied, so excluded ranges are listed too.")
set(CPACK_RESOURCE_FILE_LICENSE ${PROJECT_SOURCE_DIR}/LICENSE)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)

# Debian ships manual pages and the changelog compressed: compress them in the staging tree, after
# the install rules ran. The package's time stamps are the commit's (packaging/cpack_project.cmake.in).
set(CPACK_PRE_BUILD_SCRIPTS ${CMAKE_CURRENT_LIST_DIR}/prepare_staging.cmake)
configure_file(${CMAKE_CURRENT_LIST_DIR}/cpack_project.cmake.in
               ${PROJECT_BINARY_DIR}/packaging/cpack_project.cmake @ONLY)
set(CPACK_PROJECT_CONFIG_FILE ${PROJECT_BINARY_DIR}/packaging/cpack_project.cmake)

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION net)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# Depends: computed by dpkg-shlibdeps from the binary's needs (glibc only, when shipped).
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)

set(CPACK_RPM_FILE_NAME RPM-DEFAULT)
set(CPACK_RPM_PACKAGE_LICENSE MIT)
set(CPACK_RPM_PACKAGE_GROUP "Applications/Internet")
set(CPACK_RPM_PACKAGE_URL "https://txtwalk.example.org/")
set(CPACK_RPM_PACKAGE_SUMMARY "List the IPv4 address terms of a domain's SPF policy")
set(CPACK_RPM_PACKAGE_DESCRIPTION "${CPACK_PACKAGE_DESCRIPTION}")
# The filesystem package owns these; the package owns only what it adds.
list(APPEND CPACK_RPM_EXCLUDE_FROM_AUTO_FILELIST_ADDITION /usr/share/man /usr/share/man/man1)

include(CPack)
