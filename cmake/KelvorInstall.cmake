# Install rules: the versioned shared library, its header, a pkg-config file
# and a relocatable CMake package (find_package(kelvor) -> kelvor::kelvor).
include(GNUInstallDirs)
include(CMakePackageConfigHelpers)

set(KELVOR_CMAKE_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/kelvor)

# The header needs C++11 (constexpr, nullptr); the library is built as C++17.
target_compile_features(kelvor INTERFACE cxx_std_11)

install(TARGETS kelvor EXPORT kelvorTargets
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}
  ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR}
  RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES ${PROJECT_SOURCE_DIR}/include/kelvor.h ${PROJECT_SOURCE_DIR}/include/kelvor_c.h
  ${PROJECT_SOURCE_DIR}/include/kelvor_constants.h
  DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})

install(EXPORT kelvorTargets
  NAMESPACE kelvor::
  FILE kelvorTargets.cmake
  DESTINATION ${KELVOR_CMAKE_DIR})
configure_package_config_file(${CMAKE_CURRENT_LIST_DIR}/kelvorConfig.cmake.in
  ${PROJECT_BINARY_DIR}/kelvorConfig.cmake
  INSTALL_DESTINATION ${KELVOR_CMAKE_DIR})
# The SONAME carries the major version, so any release of the same major
# version serves a host built against an older one.
write_basic_package_version_file(${PROJECT_BINARY_DIR}/kelvorConfigVersion.cmake
  VERSION ${PROJECT_VERSION}
  COMPATIBILITY SameMajorVersion)
install(FILES
  ${PROJECT_BINARY_DIR}/kelvorConfig.cmake
  ${PROJECT_BINARY_DIR}/kelvorConfigVersion.cmake
  DESTINATION ${KELVOR_CMAKE_DIR})

# pkg-config: the prefix is found from the .pc file's own folder, so the tree
# stays usable after `cmake --install --prefix` or a move. Absolute
# GNUInstallDirs settings are kept as they are.
if(IS_ABSOLUTE "${CMAKE_INSTALL_LIBDIR}")
  set(KELVOR_PC_PREFIX "${CMAKE_INSTALL_PREFIX}")
else()
  file(RELATIVE_PATH relative_prefix /prefix/${CMAKE_INSTALL_LIBDIR}/pkgconfig /prefix)
  string(REGEX REPLACE "/$" "" relative_prefix "${relative_prefix}")
  set(KELVOR_PC_PREFIX "\${pcfiledir}/${relative_prefix}")
endif()
foreach(kind LIBDIR INCLUDEDIR)
  if(IS_ABSOLUTE "${CMAKE_INSTALL_${kind}}")
    set(KELVOR_PC_${kind} "${CMAKE_INSTALL_${kind}}")
  else()
    set(KELVOR_PC_${kind} "\${prefix}/${CMAKE_INSTALL_${kind}}")
  endif()
endforeach()
configure_file(${CMAKE_CURRENT_LIST_DIR}/kelvor.pc.in ${PROJECT_BINARY_DIR}/kelvor.pc @ONLY)
install(FILES ${PROJECT_BINARY_DIR}/kelvor.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig)
