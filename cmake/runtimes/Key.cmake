# The dependency cache folder of the built runtimes, keyed by everything that changes the build:
# the pinned packages (scripts/fetch-runtimes), the runtime build itself, its flags and the
# compiler. scripts/build-runtimes and the project's configure both use this, so they agree.
# In script mode (cmake -P) it prints the folder.
set(VELLORO_RUNTIME_FLAGS_DEFAULT "-O3 -march=x86-64-v3")

function(velloro_runtimes_dir out)
  get_filename_component(root "${CMAKE_CURRENT_FUNCTION_LIST_DIR}/../.." ABSOLUTE)
  if(DEFINED ENV{VELLORO_DEPS_CACHE})
    set(cache "$ENV{VELLORO_DEPS_CACHE}")
  elseif(DEFINED ENV{XDG_CACHE_HOME})
    set(cache "$ENV{XDG_CACHE_HOME}/velloro-deps")
  else()
    set(cache "$ENV{HOME}/.cache/velloro-deps")
  endif()
  file(READ "${root}/scripts/fetch-runtimes" packages)
  file(READ "${root}/cmake/runtimes/CMakeLists.txt" recipe)
  execute_process(COMMAND c++ --version OUTPUT_VARIABLE compiler ERROR_QUIET)
  string(SHA256 key "${packages}|${recipe}|${VELLORO_RUNTIME_FLAGS_DEFAULT}|${compiler}")
  string(SUBSTRING "${key}" 0 16 key)
  set(${out} "${cache}/runtimes-${key}" PARENT_SCOPE)
  set(${out}_CACHE "${cache}" PARENT_SCOPE)
endfunction()

if(CMAKE_SCRIPT_MODE_FILE STREQUAL CMAKE_CURRENT_LIST_FILE)
  velloro_runtimes_dir(dir)
  message("${dir}")
endif()
