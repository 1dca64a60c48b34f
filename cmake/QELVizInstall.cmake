# Install rules: both shared libraries, the exported headers (the three classes
# and the platform headers a host module needs to call them and the component),
# the voxelize tool with its manual page, a CMake package and a pkg-config file,
# all in the GNU folders.
#
# Headers land in <includedir>/QELVizVoxels and <includedir>/QELVizVoxels/platform,
# the include folders the imported targets carry. find_package(QELVizVoxels)
# gives QELVizVoxels::QELVizVoxels and QELVizVoxels::QELPlatform.

include(CMakePackageConfigHelpers)

set(QELVIZ_CMAKE_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/QELVizVoxels)

# Installed, the plug-in finds the platform library beside itself.
set_target_properties(QELVizVoxels PROPERTIES INSTALL_RPATH "$ORIGIN")

install(TARGETS QELPlatform QELVizVoxels
  EXPORT QELVizVoxelsTargets
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}
  ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR}
  RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})

install(FILES
  QELVizVoxels/include/QELVizVoxelBox.h
  QELVizVoxels/include/QELVizVoxelRender.h
  QELVizVoxels/include/QELVizVoxelTree.h
  QELVizVoxels/include/QELVizVoxelsExport.h
  DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/QELVizVoxels)

# Every platform header is part of the host's surface: the exported classes
# include the render, matrix, point and list headers, and a host needs the
# representations, the container and the component model besides. Includes name
# them without their room of platform/, so installed they share one folder.
file(GLOB QELVIZ_PLATFORM_HEADERS ${PROJECT_SOURCE_DIR}/platform/*.h
  ${PROJECT_SOURCE_DIR}/platform/*/*.h)
install(FILES ${QELVIZ_PLATFORM_HEADERS}
  DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/QELVizVoxels/platform)

install(EXPORT QELVizVoxelsTargets
  NAMESPACE QELVizVoxels::
  FILE QELVizVoxelsTargets.cmake
  DESTINATION ${QELVIZ_CMAKE_DIR})

configure_package_config_file(${PROJECT_SOURCE_DIR}/cmake/QELVizVoxelsConfig.cmake.in
  ${PROJECT_BINARY_DIR}/QELVizVoxelsConfig.cmake
  INSTALL_DESTINATION ${QELVIZ_CMAKE_DIR})
write_basic_package_version_file(${PROJECT_BINARY_DIR}/QELVizVoxelsConfigVersion.cmake
  VERSION ${PROJECT_VERSION}
  COMPATIBILITY SameMajorVersion)
install(FILES
  ${PROJECT_BINARY_DIR}/QELVizVoxelsConfig.cmake
  ${PROJECT_BINARY_DIR}/QELVizVoxelsConfigVersion.cmake
  DESTINATION ${QELVIZ_CMAKE_DIR})

# The .pc file finds its prefix from its own folder, so it stays right when
# the install is staged or moved (cmake --install --prefix ...).
if(IS_ABSOLUTE "${CMAKE_INSTALL_LIBDIR}")
  set(QELVIZ_PC_PREFIX "${CMAKE_INSTALL_PREFIX}")
else()
  file(RELATIVE_PATH QELVIZ_PC_UP "/prefix/${CMAKE_INSTALL_LIBDIR}/pkgconfig" "/prefix")
  string(REGEX REPLACE "/$" "" QELVIZ_PC_UP "${QELVIZ_PC_UP}")
  set(QELVIZ_PC_PREFIX "\${pcfiledir}/${QELVIZ_PC_UP}")
endif()
foreach(dir LIBDIR INCLUDEDIR)
  if(IS_ABSOLUTE "${CMAKE_INSTALL_${dir}}")
    set(QELVIZ_PC_${dir} "${CMAKE_INSTALL_${dir}}")
  else()
    set(QELVIZ_PC_${dir} "\${prefix}/${CMAKE_INSTALL_${dir}}")
  endif()
endforeach()
configure_file(${PROJECT_SOURCE_DIR}/cmake/QELVizVoxels.pc.in
  ${PROJECT_BINARY_DIR}/QELVizVoxels.pc @ONLY)
install(FILES ${PROJECT_BINARY_DIR}/QELVizVoxels.pc
  DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig)

if(TARGET voxelize)
  install(TARGETS voxelize RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
  # The tool loads these, and starts the model reader, from the plug-in's folder.
  install(TARGETS qelviz_cad_module qelviz_vdb_module qelviz_octomap_module
    LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR})
  install(TARGETS voxelize-reader RUNTIME DESTINATION ${CMAKE_INSTALL_LIBDIR})
  install(FILES ${PROJECT_SOURCE_DIR}/tools/voxelize.1
    DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
  install(FILES ${PROJECT_SOURCE_DIR}/docs/voxelize.md
    DESTINATION ${CMAKE_INSTALL_DOCDIR})
endif()
