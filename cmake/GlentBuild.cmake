# Shared build rules: warnings, visibility, layers and the VST3 bundle.

find_package(Threads REQUIRED)

# Warnings and code generation used by every target of ours (not by third-party code).
add_library(glent_options INTERFACE)
target_compile_options(glent_options INTERFACE
  -Wall -Wextra
  -fvisibility=hidden -fvisibility-inlines-hidden)
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
  # STB_GNU_UNIQUE symbols pin a module in memory: dlclose would never unload it and two builds
  # could not live in one host.
  target_compile_options(glent_options INTERFACE -fno-gnu-unique)
endif()
target_include_directories(glent_options INTERFACE ${PROJECT_SOURCE_DIR}/src)

# The standard headers that nearly every unit of the layers includes, directly or through our own
# headers: parsing them is most of a layer unit's compile time, so each layer parses them once,
# into a precompiled header. A unit built with options of its own (an instruction set, say) cannot
# use it and is marked SKIP_PRECOMPILE_HEADERS (g++ warns otherwise).
set(GLENT_LAYER_PCH <algorithm> <atomic> <cmath> <cstring> <memory> <mutex> <ostream> <stdexcept>
    <string> <string_view> <system_error> <thread> <tuple> <utility> <vector>)

# glent_layer(<target> <folder> [deps...]): a static library of every .cpp below <folder>.
# The module's export unit (ModuleEntry.cpp) is compiled only into the module itself.
function(glent_layer name dir)
  file(GLOB_RECURSE srcs CONFIGURE_DEPENDS
    ${PROJECT_SOURCE_DIR}/${dir}/*.cpp ${PROJECT_SOURCE_DIR}/${dir}/*.h)
  list(FILTER srcs EXCLUDE REGEX ".*/ModuleEntry\\.cpp$")
  # A layer that holds no code yet still needs one object file to be a library.
  set(placeholder ${CMAKE_BINARY_DIR}/layers/${name}.cpp)
  if(NOT EXISTS ${placeholder})
    file(WRITE ${placeholder} "// Keeps the layer library non-empty.\nnamespace { [[maybe_unused]] int layerAnchor; }\n")
  endif()
  add_library(${name} STATIC ${srcs} ${placeholder})
  target_link_libraries(${name} PUBLIC glent_options ${ARGN})
  target_precompile_headers(${name} PRIVATE ${GLENT_LAYER_PCH})
  # Compiled in batches, a layer parses its headers once a batch instead of once a unit: a cold
  # build takes about half the CPU time. So the names a unit keeps to itself (its anonymous
  # namespace, its static functions) carry the unit's name wherever another unit of the layer could
  # use the same one. Units that include Xlib's headers stay out of the batches: its macros (None,
  # Status, Bool, ...) would break the units after them.
  set_target_properties(${name} PROPERTIES UNITY_BUILD ${GLENT_UNITY_BUILD}
    UNITY_BUILD_BATCH_SIZE ${GLENT_LAYER_UNITY_BATCH})
  foreach(src IN LISTS srcs)
    if(src MATCHES "/X11/[^/]*\\.cpp$")
      set_source_files_properties(${src} PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)
    endif()
  endforeach()
  if(GLENT_LIBFUZZER)
    target_compile_options(${name} PRIVATE -fsanitize=fuzzer-no-link)
  endif()
endfunction()

# glent_module(<name> <bundle-dir> SOURCES ... LIBS ... [DEFINITIONS ...]): a VST3 module
# <bundle-dir>/Contents/x86_64-linux/<name>.so that exports only the VST3 entry points.
function(glent_module name bundle)
  cmake_parse_arguments(M "" "" "SOURCES;LIBS;DEFINITIONS" ${ARGN})
  add_library(${name} MODULE ${M_SOURCES})
  target_link_libraries(${name} PRIVATE ${M_LIBS} glent_options)
  if(M_DEFINITIONS)
    target_compile_definitions(${name} PRIVATE ${M_DEFINITIONS})
  endif()
  set_target_properties(${name} PROPERTIES
    PREFIX ""
    OUTPUT_NAME ${name}
    LIBRARY_OUTPUT_DIRECTORY ${bundle}/Contents/${CMAKE_SYSTEM_PROCESSOR}-linux
    LINK_DEPENDS ${PROJECT_SOURCE_DIR}/cmake/module.map)
  target_link_options(${name} PRIVATE -Wl,--version-script=${PROJECT_SOURCE_DIR}/cmake/module.map)
  # clang leaves a sanitizer's runtime to the executable that loads the module, so its sanitizer
  # builds have undefined runtime symbols by design.
  if(NOT (GLENT_SANITIZE AND CMAKE_CXX_COMPILER_ID MATCHES "Clang"))
    target_link_options(${name} PRIVATE -Wl,--no-undefined)
  endif()
  if(CMAKE_BUILD_TYPE STREQUAL "Release" AND NOT GLENT_SANITIZE)
    target_link_options(${name} PRIVATE -s)
  endif()
endfunction()
