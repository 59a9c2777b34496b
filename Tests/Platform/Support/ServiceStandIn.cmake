# The remote-service stand-in (https with a test certificate authority) of every suite that talks
# to a cloud provider; included by each suite that uses it.
include_guard(GLOBAL)
pkg_check_modules(CPP_HTTPLIB_SERVICES REQUIRED IMPORTED_TARGET cpp-httplib)
find_package(OpenSSL REQUIRED)
add_library(ServiceStandIn STATIC "${CMAKE_CURRENT_LIST_DIR}/ServiceStandIn.cpp")
target_include_directories(ServiceStandIn PUBLIC "${CMAKE_CURRENT_LIST_DIR}")
target_link_libraries(ServiceStandIn PUBLIC PkgConfig::CPP_HTTPLIB_SERVICES PlatformHttp OpenSSL::SSL OpenSSL::Crypto)
tandrel_apply_warnings(ServiceStandIn)
