# The simulator's HTTP device pages (cpp-httplib from the system, found with
# pkg-config; its Cflags are used as given).
if(NOT TARGET zvsim_http)
  find_package(PkgConfig REQUIRED)
  pkg_check_modules(CPPHTTPLIB REQUIRED IMPORTED_TARGET cpp-httplib)
  add_library(zvsim_http STATIC ${CMAKE_CURRENT_LIST_DIR}/http_device.cpp)
  target_include_directories(zvsim_http PUBLIC ${PROJECT_SOURCE_DIR}/tests)
  target_link_libraries(zvsim_http PUBLIC PkgConfig::CPPHTTPLIB OpenSSL::Crypto zvio_settings Threads::Threads)
endif()
