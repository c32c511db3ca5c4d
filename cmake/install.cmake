# What `cmake --install` puts where, and the packages CPack makes from it: the program
# (component "homeprep") and the runtime layer for its clients (component "dev":
# static libraries, public headers, a CMake package and a pkg-config file).
include(CMakePackageConfigHelpers)

if(WIN32)
  # The zip holds the program and its short text side by side.
  install(TARGETS homeprep RUNTIME DESTINATION . COMPONENT homeprep)
  install(FILES doc/homeprep-windows.txt DESTINATION . RENAME homeprep.txt COMPONENT homeprep)
else()
  install(TARGETS homeprep RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT homeprep)
  # Compressed, as Debian installs manual pages.
  add_custom_command(OUTPUT ${PROJECT_BINARY_DIR}/homeprep.1.gz
                     COMMAND gzip -9nc ${PROJECT_SOURCE_DIR}/doc/homeprep.1 > ${PROJECT_BINARY_DIR}/homeprep.1.gz
                     DEPENDS ${PROJECT_SOURCE_DIR}/doc/homeprep.1 VERBATIM)
  add_custom_target(homeprep_man ALL DEPENDS ${PROJECT_BINARY_DIR}/homeprep.1.gz)
  install(FILES ${PROJECT_BINARY_DIR}/homeprep.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1 COMPONENT homeprep)
endif()

# Public headers only: each layer's folder and the seam's interface; the *_impl.h
# records in private/ and the platform sources stay inside.
set(vrn_headers)
foreach(layer ${VRN_OS_LAYERS})
  file(GLOB layer_headers ${PROJECT_SOURCE_DIR}/os/${layer}/*.h ${PROJECT_SOURCE_DIR}/os/${layer}/*.def)
  list(APPEND vrn_headers ${layer_headers})
endforeach()
install(FILES ${vrn_headers} DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/vrnos COMPONENT dev)

set(vrn_targets vrnos)
foreach(layer ${VRN_OS_LAYERS})
  list(APPEND vrn_targets vrnos_${layer})
endforeach()
install(TARGETS ${vrn_targets} EXPORT vrnosTargets
        ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT dev)

set(vrn_cmakedir ${CMAKE_INSTALL_LIBDIR}/cmake/vrnos)
install(EXPORT vrnosTargets NAMESPACE vrnos:: DESTINATION ${vrn_cmakedir} COMPONENT dev)
configure_package_config_file(cmake/vrnosConfig.cmake.in ${PROJECT_BINARY_DIR}/vrnosConfig.cmake
                              INSTALL_DESTINATION ${vrn_cmakedir})
write_basic_package_version_file(${PROJECT_BINARY_DIR}/vrnosConfigVersion.cmake
                                 COMPATIBILITY SameMajorVersion)
install(FILES ${PROJECT_BINARY_DIR}/vrnosConfig.cmake ${PROJECT_BINARY_DIR}/vrnosConfigVersion.cmake
        DESTINATION ${vrn_cmakedir} COMPONENT dev)

# pkg-config: the layers top down, as a static link needs them, then the system's.
set(vrn_pc_libs)
set(vrn_layers_down ${VRN_OS_LAYERS})
list(REVERSE vrn_layers_down)
foreach(layer ${vrn_layers_down})
  string(APPEND vrn_pc_libs " -lvrnos_${layer}")
endforeach()
foreach(lib ${VRN_SYSTEM_LIBS})
  string(APPEND vrn_pc_libs " -l${lib}")
endforeach()
file(RELATIVE_PATH vrn_pc_up /root/${CMAKE_INSTALL_LIBDIR}/pkgconfig /root)
string(REGEX REPLACE "/$" "" vrn_pc_up "${vrn_pc_up}")
configure_file(cmake/vrnos.pc.in ${PROJECT_BINARY_DIR}/vrnos.pc @ONLY)
install(FILES ${PROJECT_BINARY_DIR}/vrnos.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig COMPONENT dev)

# Packages: a .deb per component on Linux, a zip of the program on Windows.
set(CPACK_PACKAGE_NAME homeprep)
set(CPACK_PACKAGE_VENDOR "homeprep developers")
set(CPACK_PACKAGE_CONTACT "homeprep developers <homeprep@localhost>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "document-scanner driver family: homeprep and its runtime layer")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_STRIP_FILES ON)
if(WIN32)
  set(CPACK_GENERATOR ZIP)
  set(CPACK_ARCHIVE_COMPONENT_INSTALL ON)
  set(CPACK_COMPONENTS_ALL homeprep)
  set(CPACK_ARCHIVE_HOMEPREP_FILE_NAME homeprep-${PROJECT_VERSION}-win64)
  set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY OFF)
else()
  set(CPACK_GENERATOR DEB)
  set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
  set(CPACK_DEB_COMPONENT_INSTALL ON)
  set(CPACK_COMPONENTS_ALL homeprep dev)
  set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
  set(CPACK_DEBIAN_HOMEPREP_PACKAGE_NAME homeprep)
  set(CPACK_DEBIAN_HOMEPREP_PACKAGE_SECTION utils)
  set(CPACK_DEBIAN_HOMEPREP_DESCRIPTION "homeprep prepares the family's shared data folder on this machine: it creates the company folder in /var/lib, opens it to every user when it is new, and removes the folders it made there for itself.")
  set(CPACK_DEBIAN_DEV_PACKAGE_NAME libvrnos-dev)
  set(CPACK_DEBIAN_DEV_PACKAGE_SECTION libdevel)
  set(CPACK_DEBIAN_DEV_DESCRIPTION "The family's runtime layer as static libraries with their public headers, a CMake package (find_package(vrnos), target vrnos::vrnos) and a pkg-config file (vrnos).")
  # Static libraries: what a client's link needs comes from these packages.
  set(CPACK_DEBIAN_DEV_PACKAGE_DEPENDS "libacl1-dev, libc6-dev")
endif()
include(CPack)
