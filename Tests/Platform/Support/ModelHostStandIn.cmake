# The model host stand-in serves the download tests of every module; included by each suite
# that uses it (the ThreadSanitizer build adds only some suites).
include_guard(GLOBAL)
pkg_check_modules(CPP_HTTPLIB REQUIRED IMPORTED_TARGET cpp-httplib)
add_library(ModelHostStandIn STATIC "${CMAKE_CURRENT_LIST_DIR}/ModelHostStandIn.cpp")
target_include_directories(ModelHostStandIn PUBLIC "${CMAKE_CURRENT_LIST_DIR}")
target_link_libraries(ModelHostStandIn PUBLIC PkgConfig::CPP_HTTPLIB)
tandrel_apply_warnings(ModelHostStandIn)
