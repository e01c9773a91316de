# What TXTWALK_INSTALL_LIBRARY adds to "cmake --install": the public headers under
# include/txtwalk/ (a consumer writes #include <spf/spf.h>), the library, the CMake package
# (find_package(txtwalk CONFIG) gives txtwalk::spf) and txtwalk-spf.pc for pkg-config.
include(CMakePackageConfigHelpers)

# The headers a consumer includes, and every header of ours they include in turn: found by
# following their #include "spf/..." lines, so that a header that joins the public face or
# leaves it needs no list kept by hand. spf/version.h is generated, in the build folder.
set(txtwalk_public_entry_headers spf/spf.h spf/spf_resolver.h spf/host_wiring.h spf/export.h)

function(txtwalk_header_closure out)
  set(pending ${ARGN})
  set(found)
  while(pending)
    list(POP_FRONT pending header)
    if(header IN_LIST found OR NOT EXISTS ${PROJECT_SOURCE_DIR}/${header})
      continue()
    endif()
    list(APPEND found ${header})
    set_property(DIRECTORY ${PROJECT_SOURCE_DIR} APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS
                 ${PROJECT_SOURCE_DIR}/${header})
    file(STRINGS ${PROJECT_SOURCE_DIR}/${header} includes REGEX "^#include \"spf/[^\"]+\"")
    foreach(line IN LISTS includes)
      string(REGEX REPLACE "^#include \"([^\"]+)\".*" "\\1" included "${line}")
      list(APPEND pending ${included})
    endforeach()
  endwhile()
  list(SORT found)
  set(${out} ${found} PARENT_SCOPE)
endfunction()

txtwalk_header_closure(txtwalk_public_headers ${txtwalk_public_entry_headers})
foreach(header IN LISTS txtwalk_public_headers)
  get_filename_component(folder ${header} DIRECTORY)
  install(FILES ${PROJECT_SOURCE_DIR}/${header}
          DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/txtwalk/${folder} COMPONENT development)
endforeach()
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
configure_file(${PROJECT_SOURCE_DIR}/cmake/txtwalk-spf.pc.in
               ${PROJECT_BINARY_DIR}/cmake/txtwalk-spf.pc @ONLY)
install(FILES ${PROJECT_BINARY_DIR}/cmake/txtwalk-spf.pc
        DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig COMPONENT development)
