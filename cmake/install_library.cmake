# What TXTWALK_INSTALL_LIBRARY adds to "cmake --install": the public headers under
# include/txtwalk/ (a consumer writes #include <spf/spf.h>), the library, the CMake package
# (find_package(txtwalk CONFIG) gives txtwalk::spf) and txtwalk-spf.pc for pkg-config.
include(CMakePackageConfigHelpers)

# The installed headers, listed: every function, class and constant they declare is the face,
# exported from the shared build (spf/exports.map), described in doc/reference.md and checked by
# tests/packaging/check_face.sh. The other headers of spf/ are the library's own. spf/version.h
# is generated, in the build folder; the C interface's header goes to include/txtwalk/spf_c.h, the
# C++ ones under include/txtwalk/spf/ (a consumer writes #include <spf/spf.h>).
set(txtwalk_public_headers
  spf/spf.h
  spf/base/result.h
  spf/error_text.h
  spf/export.h
  spf/failure_kind.h
  spf/host_wiring.h
  spf/limits.h
  spf/record_details.h
  spf/spf_resolver.h
  spf/term_kinds.h
  spf/txt_lookup_function.h
)
foreach(header IN LISTS txtwalk_public_headers)
  get_filename_component(folder ${header} DIRECTORY)
  install(FILES ${PROJECT_SOURCE_DIR}/${header}
          DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/txtwalk/${folder} COMPONENT development)
endforeach()
install(FILES ${PROJECT_SOURCE_DIR}/spf/c/txtwalk/spf_c.h
        DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/txtwalk COMPONENT development)
install(FILES ${PROJECT_BINARY_DIR}/include/spf/version.h
        DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/txtwalk/spf COMPONENT development)

install(TARGETS txtwalk_spf EXPORT txtwalkTargets
        ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT development
        LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT runtime
                NAMELINK_COMPONENT development)

set(txtwalk_cmake_dir ${CMAKE_INSTALL_LIBDIR}/cmake/txtwalk)
install(EXPORT txtwalkTargets NAMESPACE txtwalk:: DESTINATION ${txtwalk_cmake_dir}
        COMPONENT development)
configure_package_config_file(${PROJECT_SOURCE_DIR}/cmake/txtwalkConfig.cmake.in
                              ${PROJECT_BINARY_DIR}/cmake/txtwalkConfig.cmake
                              INSTALL_DESTINATION ${txtwalk_cmake_dir})
# Before 1.0 a minor release may change the interface: only the same major.minor matches.
write_basic_package_version_file(${PROJECT_BINARY_DIR}/cmake/txtwalkConfigVersion.cmake
                                 COMPATIBILITY SameMinorVersion)
install(FILES ${PROJECT_BINARY_DIR}/cmake/txtwalkConfig.cmake
              ${PROJECT_BINARY_DIR}/cmake/txtwalkConfigVersion.cmake
        DESTINATION ${txtwalk_cmake_dir} COMPONENT development)

# The .pc file names its folders relative to its own place, so the installed tree may move
# (cmake --install --prefix, DESTDIR, an unpacked package).
file(RELATIVE_PATH txtwalk_pc_to_prefix ${CMAKE_INSTALL_FULL_LIBDIR}/pkgconfig
     ${CMAKE_INSTALL_PREFIX})
string(REGEX REPLACE "/$" "" txtwalk_pc_to_prefix "${txtwalk_pc_to_prefix}")
file(RELATIVE_PATH txtwalk_pc_libdir ${CMAKE_INSTALL_PREFIX} ${CMAKE_INSTALL_FULL_LIBDIR})
file(RELATIVE_PATH txtwalk_pc_includedir ${CMAKE_INSTALL_PREFIX} ${CMAKE_INSTALL_FULL_INCLUDEDIR})
# The library is C++ inside: a C program linked against the static library needs the C++ runtime,
# which a static-only install names in Libs (a C++ compiler's link adds it anyway) and every
# install in Libs.private, for pkg-config --static beside a shared library.
set(txtwalk_pc_cxx_runtime "")
if(NOT BUILD_SHARED_LIBS)
  set(txtwalk_pc_cxx_runtime " -lstdc++")
endif()
configure_file(${PROJECT_SOURCE_DIR}/cmake/txtwalk-spf.pc.in
               ${PROJECT_BINARY_DIR}/cmake/txtwalk-spf.pc @ONLY)
install(FILES ${PROJECT_BINARY_DIR}/cmake/txtwalk-spf.pc
        DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig COMPONENT development)
