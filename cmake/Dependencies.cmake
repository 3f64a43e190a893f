# The installed package asks for the same Qt (VelloraConfig.cmake).
set(VELLORA_QT_VERSION 6.4)
find_package(Qt6 ${VELLORA_QT_VERSION} REQUIRED COMPONENTS Core Gui Network Sql OpenGL Quick Qml Positioning)
# Qt Location returned with Qt 6.5. Without it vellora-location holds only what does not derive
# from Qt Location's classes, and the geo-service plugin is not built.
find_package(Qt6 ${VELLORA_QT_VERSION} QUIET OPTIONAL_COMPONENTS Location)
if(TARGET Qt6::Location AND Qt6Location_VERSION VERSION_GREATER_EQUAL 6.5)
  set(VELLORA_QT_LOCATION ON)
else()
  set(VELLORA_QT_LOCATION OFF)
  message(STATUS "Qt6 Location 6.5 or newer not found: vellora-location is built without its Qt "
    "Location adapters, and the geo-service plugin vellora-geoservices is skipped")
endif()
find_package(ZLIB REQUIRED)
find_package(Boost 1.81 REQUIRED)
find_package(CURL REQUIRED)
find_package(ICU REQUIRED COMPONENTS uc i18n)
find_package(Threads REQUIRED)

find_path(RAPIDJSON_INCLUDE_DIR rapidjson/document.h REQUIRED)
find_path(PROTOZERO_INCLUDE_DIR protozero/pbf_reader.hpp REQUIRED)
# Clipper repairs decoded tile polygons.
find_path(POLYCLIPPING_INCLUDE_DIR polyclipping/clipper.hpp REQUIRED)
find_library(POLYCLIPPING_LIBRARY polyclipping REQUIRED)
