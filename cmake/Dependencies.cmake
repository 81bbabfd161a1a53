find_package(Qt5 5.15 REQUIRED COMPONENTS Core Gui Widgets Network Concurrent)
if(BUILD_TESTING)
  find_package(Qt5 5.15 REQUIRED COMPONENTS Test)
endif()
find_package(CURL REQUIRED)
find_package(ZLIB REQUIRED)
find_package(OpenSSL REQUIRED)
find_package(Threads REQUIRED)
find_library(QUAZIP_LIBRARY NAMES quazip5 REQUIRED)
find_path(QUAZIP_INCLUDE_DIR quazip.h PATH_SUFFIXES quazip5 REQUIRED)
add_library(QuaZip::QuaZip UNKNOWN IMPORTED)
set_target_properties(QuaZip::QuaZip PROPERTIES
  IMPORTED_LOCATION ${QUAZIP_LIBRARY}
  INTERFACE_INCLUDE_DIRECTORIES ${QUAZIP_INCLUDE_DIR}
  INTERFACE_LINK_LIBRARIES "Qt5::Core;ZLIB::ZLIB")

find_path(EASYLOGGINGPP_INCLUDE_DIR easylogging++.h REQUIRED)
