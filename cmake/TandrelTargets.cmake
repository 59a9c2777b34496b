# Shared settings of the project's own targets: warnings are errors in our code, never in
# third-party headers (those come in as system includes).
function(tandrel_apply_warnings target)
  target_compile_options(${target} PRIVATE -Wall -Wextra -Wpedantic -Wshadow -Wnon-virtual-dtor
    -Wcast-align -Woverloaded-virtual -Wformat=2 -Werror)
  # GCC 12 at -O3 reports string concatenations inside libstdc++ as overlapping copies (GCC bug
  # 105329); it stays a warning there so that the Release benchmark build builds.
  if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND CMAKE_CXX_COMPILER_VERSION VERSION_LESS 13)
    target_compile_options(${target} PRIVATE -Wno-error=restrict)
  endif()
  # In a batch every file is an included one, and GCC then reports each file-local type held by
  # a type of the file as if a header had done it.
  if(CMAKE_UNITY_BUILD AND CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
    target_compile_options(${target} PRIVATE -Wno-subobject-linkage)
  endif()
endfunction()

# A library module: every .cpp under the folder, headers included from the Sources root
# as "<Module>/<Header>.hpp".
function(tandrel_add_module name)
  cmake_parse_arguments(ARG "" "" "PUBLIC_DEPS;PRIVATE_DEPS" ${ARGN})
  file(GLOB_RECURSE sources CONFIGURE_DEPENDS "${CMAKE_CURRENT_SOURCE_DIR}/*.cpp")
  add_library(${name} STATIC ${sources})
  target_include_directories(${name} PUBLIC "${PROJECT_SOURCE_DIR}/Sources")
  target_link_libraries(${name} PUBLIC ${ARG_PUBLIC_DEPS} PRIVATE ${ARG_PRIVATE_DEPS})
  tandrel_apply_warnings(${name})
endfunction()

# A test suite: every .cpp under the folder (support code included), or only SOURCES when
# given, run through ctest with one test per GoogleTest case. LABELS: unit, service, model,
# slow. RESOURCE_LOCK names a shared resource that the suite's tests must not use beside other
# tests that lock it. Every suite joins the TandrelTestSuites target. A test that runs past five
# minutes has hung: it fails rather than holding up the whole run.
function(tandrel_add_test_suite name)
  cmake_parse_arguments(ARG "" "" "DEPS;LABELS;SOURCES;RESOURCE_LOCK" ${ARGN})
  if(ARG_SOURCES)
    set(sources ${ARG_SOURCES})
  else()
    file(GLOB_RECURSE sources CONFIGURE_DEPENDS "${CMAKE_CURRENT_SOURCE_DIR}/*.cpp")
  endif()
  # Suites that only drive the model runtimes run in the plain build: the runtimes are prebuilt
  # without sanitizer instrumentation, so a sanitizer build would pay for them and check none of
  # their code, while our code around them is covered there by the unit and end-to-end suites.
  # Their targets still exist, unbuilt, for the settings their folders add.
  if((TANDREL_SANITIZE OR TANDREL_TSAN) AND ARG_LABELS STREQUAL "model")
    add_executable(${name} EXCLUDE_FROM_ALL ${sources})
    return()
  endif()
  add_executable(${name} ${sources})
  if(NOT TARGET TandrelTestSuites)
    add_custom_target(TandrelTestSuites)
  endif()
  add_dependencies(TandrelTestSuites ${name})
  target_include_directories(${name} PRIVATE "${PROJECT_SOURCE_DIR}/Tests" "${CMAKE_CURRENT_SOURCE_DIR}")
  target_link_libraries(${name} PRIVATE ${ARG_DEPS} GTest::gtest GTest::gmock GTest::gtest_main)
  target_compile_definitions(${name} PRIVATE TANDREL_TEST_SOURCE_DIR="${CMAKE_CURRENT_SOURCE_DIR}")
  # Test programs are optimised for compiling, not for speed: -Og keeps them debuggable and takes
  # about two thirds of -O2's compile time; the code under test keeps its build type's level.
  target_compile_options(${name} PRIVATE -Og)
  # Under AddressSanitizer and UndefinedBehaviorSanitizer the test programs' own code is left
  # uninstrumented: the code under test, in the libraries and programs, is what the pass checks,
  # and instrumenting the tests as well more than doubled their compile time.
  # TANDREL_SANITIZED_BUILD tells such a test that the code under it runs on the sanitizer's
  # allocator all the same.
  if(TANDREL_SANITIZE)
    target_compile_options(${name} PRIVATE -fno-sanitize=all)
    target_compile_definitions(${name} PRIVATE TANDREL_SANITIZED_BUILD)
  endif()
  tandrel_apply_warnings(${name})
  if(NOT ARG_LABELS)
    set(ARG_LABELS unit)
  endif()
  gtest_discover_tests(${name}
    WORKING_DIRECTORY "${CMAKE_CURRENT_BINARY_DIR}"
    PROPERTIES TIMEOUT 300
    DISCOVERY_TIMEOUT 60)
  # gtest_discover_tests splits property values at their semicolons, so the list-valued ones are
  # set by a script that ctest runs once the suite's tests exist.
  set(properties "LABELS [==[${ARG_LABELS}]==]")
  if(ARG_RESOURCE_LOCK)
    string(APPEND properties " RESOURCE_LOCK [==[${ARG_RESOURCE_LOCK}]==]")
  endif()
  # Model runtimes spin their worker threads: their tests run alone, so that what they measure
  # of the runtime is not the load of the tests beside them.
  if("model" IN_LIST ARG_LABELS)
    string(APPEND properties " RUN_SERIAL TRUE")
  endif()
  set(script "${CMAKE_CURRENT_BINARY_DIR}/${name}_properties.cmake")
  file(WRITE "${script}" "if(${name}_TESTS)\n  set_tests_properties(\${${name}_TESTS} PROPERTIES ${properties})\nendif()\n")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES "${script}")
endfunction()

# Release packages build with -DTANDREL_BUILD_KIND=release; every other build is a development
# build and keeps its data apart from a user's library. A release build refuses test isolation.
set(TANDREL_BUILD_KIND "development" CACHE STRING "release or development")
function(tandrel_apply_build_kind target)
  if(TANDREL_BUILD_KIND STREQUAL "release")
    target_compile_definitions(${target} PRIVATE TANDREL_RELEASE_BUILD=1)
  endif()
endfunction()
