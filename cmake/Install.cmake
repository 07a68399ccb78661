# Installs the shared library, the headers a host compiles against, a CMake
# package (find_package(tqopenstack)) and a pkg-config file.
include(CMakePackageConfigHelpers)

set(TQ_PUBLIC_HEADER_DIRS facade foundation/records)
foreach(dir IN LISTS TQ_PUBLIC_HEADER_DIRS)
  if(EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/${dir})
    install(DIRECTORY ${dir}/ DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/tqopenstack/${dir}
            FILES_MATCHING PATTERN "*.h" PATTERN "*Impl*.h" EXCLUDE PATTERN "*Internal*.h" EXCLUDE)
  endif()
endforeach()
# The configuration overrides a host may set in code; the rest of platform/ stays private.
install(FILES platform/tqPlatformInfo.h DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/tqopenstack/platform)

install(TARGETS tqopenstack EXPORT tqopenstackTargets
        LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}
        INCLUDES DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/tqopenstack)
install(EXPORT tqopenstackTargets NAMESPACE tqopenstack::
        DESTINATION ${CMAKE_INSTALL_LIBDIR}/cmake/tqopenstack)

configure_package_config_file(cmake/tqopenstackConfig.cmake.in
  ${CMAKE_CURRENT_BINARY_DIR}/tqopenstackConfig.cmake
  INSTALL_DESTINATION ${CMAKE_INSTALL_LIBDIR}/cmake/tqopenstack)
write_basic_package_version_file(${CMAKE_CURRENT_BINARY_DIR}/tqopenstackConfigVersion.cmake
  COMPATIBILITY SameMajorVersion)
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/tqopenstackConfig.cmake
              ${CMAKE_CURRENT_BINARY_DIR}/tqopenstackConfigVersion.cmake
        DESTINATION ${CMAKE_INSTALL_LIBDIR}/cmake/tqopenstack)

configure_file(cmake/tqopenstack.pc.in ${CMAKE_CURRENT_BINARY_DIR}/tqopenstack.pc @ONLY)
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/tqopenstack.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig)
