# The installed package: the libraries with their public headers, the QML modules where Qt looks
# for them, and the CMake package "Vellora", whose components are the exported libraries:
#   find_package(Vellora REQUIRED COMPONENTS Core Quick)
#   target_link_libraries(app PRIVATE Vellora::Core Vellora::Quick)
# A new deliverable adds its library to the export set below (with EXPORT_NAME set to its
# component's name) and its row to the component table of VelloraConfig.cmake.in; a QML module
# is installed with vellora_install_qml_module.
include(GNUInstallDirs)
include(CMakePackageConfigHelpers)

# Relative to the prefix, as Qt's own (lib/x86_64-linux-gnu/qt6/qml on Debian): installed into
# Qt's prefix, the modules are found with no import path set.
set(VELLORA_INSTALL_QMLDIR "${QT6_INSTALL_QML}" CACHE STRING
  "Where the QML modules are installed, relative to the installation prefix")
set(VELLORA_INSTALL_CMAKEDIR "${CMAKE_INSTALL_LIBDIR}/cmake/Vellora")

# The installed libraries find each other, and the QML plugins find them, wherever the prefix
# is moved to.
function(vellora_install_rpath target directory)
  if(IS_ABSOLUTE "${directory}" OR IS_ABSOLUTE "${CMAKE_INSTALL_LIBDIR}")
    set(rpath "${CMAKE_INSTALL_FULL_LIBDIR}")
  else()
    file(RELATIVE_PATH relative "/prefix/${directory}" "/prefix/${CMAKE_INSTALL_LIBDIR}")
    set(rpath "$ORIGIN")
    string(REGEX REPLACE "/$" "" relative "${relative}")
    if(relative)
      string(APPEND rpath "/${relative}")
    endif()
  endif()
  set_target_properties(${target} PROPERTIES INSTALL_RPATH "${rpath}")
endfunction()

# A module of qt_add_qml_module whose plugin is its own target: the plugin, its qmldir and its
# type description, in the module's folder under the QML directory.
function(vellora_install_qml_module target)
  get_target_property(output_dir ${target} QT_QML_MODULE_OUTPUT_DIRECTORY)
  get_target_property(target_path ${target} QT_QML_MODULE_TARGET_PATH)
  get_target_property(typeinfo ${target} QT_QML_MODULE_TYPEINFO)
  set(destination "${VELLORA_INSTALL_QMLDIR}/${target_path}")
  vellora_install_rpath(${target} "${destination}")
  install(TARGETS ${target} LIBRARY DESTINATION "${destination}")
  install(FILES "${output_dir}/qmldir" "${output_dir}/${typeinfo}" DESTINATION "${destination}")
endfunction()

set(VELLORA_EXPORTED_LIBRARIES vellora-core vellora-quick)
foreach(library IN LISTS VELLORA_EXPORTED_LIBRARIES)
  vellora_install_rpath(${library} "${CMAKE_INSTALL_LIBDIR}")
endforeach()
# The libraries of a sanitized build need the sanitizers' run-time libraries first in a program's
# libraries: a program that links them links with the same sanitizers.
if(VELLORA_SANITIZE)
  list(JOIN VELLORA_SANITIZE "," sanitizers)
  target_link_options(vellora-core INTERFACE "$<INSTALL_INTERFACE:-fsanitize=${sanitizers}>")
endif()
install(TARGETS ${VELLORA_EXPORTED_LIBRARIES} EXPORT VelloraTargets
  LIBRARY DESTINATION "${CMAKE_INSTALL_LIBDIR}"
  ARCHIVE DESTINATION "${CMAKE_INSTALL_LIBDIR}"
  RUNTIME DESTINATION "${CMAKE_INSTALL_BINDIR}"
  FILE_SET HEADERS DESTINATION "${CMAKE_INSTALL_INCLUDEDIR}")
install(EXPORT VelloraTargets NAMESPACE Vellora:: DESTINATION "${VELLORA_INSTALL_CMAKEDIR}")

vellora_install_qml_module(vellora-qml)
# vellora-location has no public headers yet, so it is no component: the library is installed
# for the QML module "Vellora.Location".
vellora_install_rpath(vellora-location "${CMAKE_INSTALL_LIBDIR}")
install(TARGETS vellora-location LIBRARY DESTINATION "${CMAKE_INSTALL_LIBDIR}")
vellora_install_qml_module(vellora-location-qml)

configure_package_config_file(cmake/VelloraConfig.cmake.in
  "${PROJECT_BINARY_DIR}/package/VelloraConfig.cmake"
  INSTALL_DESTINATION "${VELLORA_INSTALL_CMAKEDIR}")
write_basic_package_version_file("${PROJECT_BINARY_DIR}/package/VelloraConfigVersion.cmake"
  VERSION ${PROJECT_VERSION}
  COMPATIBILITY SameMajorVersion)
install(FILES "${PROJECT_BINARY_DIR}/package/VelloraConfig.cmake"
  "${PROJECT_BINARY_DIR}/package/VelloraConfigVersion.cmake"
  DESTINATION "${VELLORA_INSTALL_CMAKEDIR}")
