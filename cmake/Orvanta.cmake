# Shared build settings and the helpers every folder uses.

find_program(OV_CCACHE ccache)
if(OV_CCACHE)
  # CCACHE_BASEDIR makes paths relative, so a fresh clone in another folder hits the same cache.
  set(_ov_launcher ${CMAKE_COMMAND} -E env CCACHE_BASEDIR=${CMAKE_SOURCE_DIR} CCACHE_NOHASHDIR=1 ${OV_CCACHE})
  set(CMAKE_C_COMPILER_LAUNCHER ${_ov_launcher})
  set(CMAKE_CXX_COMPILER_LAUNCHER ${_ov_launcher})
endif()

add_compile_options(-Wall -Wextra)

# Sanitizer and fuzz builds compile at -O1 with line tables only: the checks stay as sharp
# (-O1 is what the sanitizers' authors advise), reports keep their file and line, and a cold
# build takes about half the time of -O2 -g.
if(OV_SANITIZE OR OV_TSAN OR OV_FUZZ)
  foreach(lang C CXX)
    set(CMAKE_${lang}_FLAGS_RELWITHDEBINFO "-O1 -g1 -DNDEBUG")
  endforeach()
endif()

if(OV_SANITIZE AND OV_TSAN)
  message(FATAL_ERROR "OV_SANITIZE and OV_TSAN cannot be combined")
endif()
if(OV_SANITIZE)
  add_compile_options(-fsanitize=address,undefined -fno-sanitize-recover=undefined -fno-omit-frame-pointer)
  add_link_options(-fsanitize=address,undefined)
endif()
if(OV_FUZZ)
  # Instrument everything for coverage; only the fuzz targets link the fuzzer's main(). An
  # undefined-behaviour report ends the run like a crash, so the fuzzer keeps it as a finding.
  add_compile_options(-fsanitize=fuzzer-no-link,address,undefined -fno-sanitize-recover=undefined -fno-omit-frame-pointer)
  add_link_options(-fsanitize=address,undefined)
endif()
if(OV_TSAN)
  add_compile_options(-fsanitize=thread -fno-omit-frame-pointer)
  add_link_options(-fsanitize=thread)
endif()

# ov_add_plugin(<name> <source>...)
# A run-time plug-in: a MODULE library without the "lib" prefix, built into <build>/LIB/.
function(ov_add_plugin name)
  add_library(${name} MODULE ${ARGN})
  set_target_properties(${name} PROPERTIES
    PREFIX ""
    LIBRARY_OUTPUT_DIRECTORY ${OV_PLUGIN_DIR}
    CXX_VISIBILITY_PRESET hidden
    VISIBILITY_INLINES_HIDDEN ON)
  target_link_libraries(${name} PRIVATE fnc_KORE)
endfunction()

# ov_add_test(<name> SOURCES <src>... [LIBS <lib>...] [LABELS <label>...])
# One GoogleTest executable per module folder; GUI tests run offscreen.
function(ov_add_test name)
  cmake_parse_arguments(T "" "" "SOURCES;LIBS;LABELS" ${ARGN})
  add_executable(${name} ${T_SOURCES} ${CMAKE_SOURCE_DIR}/tests/support/SanitizerDefaults.cpp)
  target_link_libraries(${name} PRIVATE ${T_LIBS} GTest::gtest GTest::gmock GTest::gtest_main)
  # Helpers that tests of several folders share (fake applications, descriptor counts).
  target_include_directories(${name} PRIVATE ${CMAKE_SOURCE_DIR}/tests/support)
  # The code under test keeps both sanitizers (also kernel or plug-in sources a test compiles
  # itself); the files under tests/ keep only AddressSanitizer. Undefined-behaviour checks in
  # GoogleTest's macro-heavy bodies cost about a quarter of each test file's compile time and
  # guard nothing we ship.
  if(OV_SANITIZE)
    foreach(src ${T_SOURCES} ${CMAKE_SOURCE_DIR}/tests/support/SanitizerDefaults.cpp)
      get_filename_component(abs "${src}" ABSOLUTE)
      if(abs MATCHES "^${CMAKE_SOURCE_DIR}/tests/")
        set_property(SOURCE "${src}" APPEND PROPERTY COMPILE_OPTIONS -fno-sanitize=undefined)
      endif()
    endforeach()
  endif()
  target_compile_definitions(${name} PRIVATE
    OV_TEST_SOURCE_DIR="${CMAKE_CURRENT_SOURCE_DIR}"
    OV_TEST_BINARY_DIR="${CMAKE_CURRENT_BINARY_DIR}"
    OV_BUILD_DIR="${CMAKE_BINARY_DIR}")
  # One CTest test per test suite, listed when CTest runs (cmake/GTestSuites.cmake).
  set(include_file "${CMAKE_CURRENT_BINARY_DIR}/${name}_suites.cmake")
  file(GENERATE OUTPUT "${include_file}" CONTENT
"set(OV_EXE \"$<TARGET_FILE:${name}>\")
set(OV_WORKDIR \"${CMAKE_CURRENT_BINARY_DIR}\")
set(OV_LABELS \"${T_LABELS}\")
set(OV_LIST \"${CMAKE_CURRENT_BINARY_DIR}/${name}_suites.txt\")
include(\"${CMAKE_SOURCE_DIR}/cmake/GTestSuites.cmake\")
")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES "${include_file}")
  # Tests labelled "tsan" are also built and run under ThreadSanitizer by the test script.
  if("tsan" IN_LIST T_LABELS)
    add_dependencies(ov_tsan_tests ${name})
  endif()
endfunction()

if(NOT TARGET ov_tsan_tests)
  add_custom_target(ov_tsan_tests)
endif()
