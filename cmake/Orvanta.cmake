# Shared build settings and the helpers every folder uses.

find_program(OV_CCACHE ccache)
if(OV_CCACHE)
  # CCACHE_BASEDIR makes paths relative, so a fresh clone in another folder hits the same cache.
  set(_ov_launcher ${CMAKE_COMMAND} -E env CCACHE_BASEDIR=${CMAKE_SOURCE_DIR} CCACHE_NOHASHDIR=1 ${OV_CCACHE})
  set(CMAKE_C_COMPILER_LAUNCHER ${_ov_launcher})
  set(CMAKE_CXX_COMPILER_LAUNCHER ${_ov_launcher})
endif()

add_compile_options(-Wall -Wextra)
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND CMAKE_CXX_COMPILER_VERSION VERSION_GREATER_EQUAL 12
   AND CMAKE_CXX_COMPILER_VERSION VERSION_LESS 13)
  # GCC 12 reports -Wrestrict inside libstdc++'s own string concatenation once it is inlined
  # (GCC bug 105329, fixed in 13): every `"text" + std::string` at -O2 and above, none real.
  add_compile_options(-Wno-restrict)
endif()
if(OV_UNITY AND CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
  # In a batch, a source's anonymous-namespace types sit in an included file, which GCC takes
  # for a header when another class derives from them; only a build without batches can tell.
  add_compile_options(-Wno-subobject-linkage)
endif()
# Third-party headers come in as system includes, so this holds the project's own code only.
if(OV_WERROR)
  add_compile_options(-Werror)
endif()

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
if(OV_SANITIZE OR OV_FUZZ)
  add_compile_options(-fsanitize=address,undefined -fno-sanitize-recover=undefined -fno-omit-frame-pointer)
  add_link_options(-fsanitize=address,undefined)
endif()
if(OV_FUZZ)
  # Instrument everything for coverage; only the fuzz targets link the fuzzer's main(). An
  # undefined-behaviour report ends the run like a crash, so the fuzzer keeps it as a finding.
  # The tests can share this build: it is AddressSanitizer's and UndefinedBehaviorSanitizer's.
  add_compile_options(-fsanitize=fuzzer-no-link)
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
  # The code under test keeps -O1 (also kernel or plug-in sources a test compiles itself); the
  # files under tests/ compile at -O0: optimising GoogleTest's macro-heavy bodies costs much
  # compile time and guards nothing. Both keep every sanitizer: undefined behaviour in a test
  # (a misaligned read of a fixture, an overflowing expected value) makes its check worthless.
  if(OV_SANITIZE OR OV_FUZZ OR OV_TSAN)
    target_compile_options(${name} PRIVATE -O0)
    set(own_options -O1)
    if(OV_FUZZ)
      target_compile_options(${name} PRIVATE -fno-sanitize=fuzzer-no-link)
    endif()
    foreach(src ${T_SOURCES})
      get_filename_component(abs "${src}" ABSOLUTE)
      if(NOT abs MATCHES "^${CMAKE_SOURCE_DIR}/tests/")
        set_property(SOURCE "${src}" APPEND PROPERTY COMPILE_OPTIONS ${own_options})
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

# ov_unity_groups(): with OV_UNITY, every target compiles its C++ sources in batches of up to
# OV_UNITY_BATCH files of one folder (a unity build). Sharing the parse of Qt, GDAL and
# GoogleTest headers halves a cold build. Batches never cross a folder, so names local to a
# file (anonymous namespaces, statics) need only be unique within their folder. Sources with
# their own compile options stay separate. The batch files include their members by paths
# relative to themselves, so a fresh clone built in the same place below it hits the compiler
# cache of another clone.
function(_ov_collect_targets dir out)
  get_property(found DIRECTORY ${dir} PROPERTY BUILDSYSTEM_TARGETS)
  get_property(subdirs DIRECTORY ${dir} PROPERTY SUBDIRECTORIES)
  foreach(sub ${subdirs})
    _ov_collect_targets(${sub} below)
    list(APPEND found ${below})
  endforeach()
  set(${out} ${found} PARENT_SCOPE)
endfunction()

function(_ov_unity_alone tgt abs out)
  set(alone OFF)
  # A source two targets of one folder share is marked by the first; it stays in batches.
  get_property(marked GLOBAL PROPERTY _OV_UNITY_MARKED)
  set(props COMPILE_OPTIONS COMPILE_DEFINITIONS COMPILE_FLAGS INCLUDE_DIRECTORIES SKIP_UNITY_BUILD_INCLUSION GENERATED)
  if(NOT "${abs}" IN_LIST marked)
    list(APPEND props HEADER_FILE_ONLY)
  endif()
  foreach(prop ${props})
    get_source_file_property(value "${abs}" TARGET_DIRECTORY ${tgt} ${prop})
    if(value AND NOT value STREQUAL "NOTFOUND")
      set(alone ON)
    endif()
  endforeach()
  set(${out} ${alone} PARENT_SCOPE)
endfunction()

function(ov_unity_groups)
  if(NOT OV_UNITY)
    return()
  endif()
  _ov_collect_targets(${CMAKE_SOURCE_DIR} targets)
  foreach(tgt ${targets})
    get_target_property(type ${tgt} TYPE)
    if(NOT type MATCHES "^(EXECUTABLE|SHARED_LIBRARY|STATIC_LIBRARY|MODULE_LIBRARY|OBJECT_LIBRARY)$")
      continue()
    endif()
    get_target_property(srcs ${tgt} SOURCES)
    get_target_property(srcdir ${tgt} SOURCE_DIR)
    set(cpp)
    foreach(src ${srcs})
      if(src MATCHES "\\.cpp$" AND NOT src MATCHES "^\\$<")
        get_filename_component(abs "${src}" ABSOLUTE BASE_DIR "${srcdir}")
        _ov_unity_alone(${tgt} "${abs}" alone)
        if(NOT alone AND abs MATCHES "^${CMAKE_SOURCE_DIR}/")
          list(APPEND cpp "${abs}")
        endif()
      endif()
    endforeach()
    list(REMOVE_DUPLICATES cpp)
    list(SORT cpp)
    # Group the sources: "<folder>_<batch>" in the order of their names.
    set(groups)
    foreach(abs ${cpp})
      get_filename_component(folder "${abs}" DIRECTORY)
      file(RELATIVE_PATH rel "${CMAKE_SOURCE_DIR}" "${folder}")
      string(MAKE_C_IDENTIFIER "${rel}" key)
      if(NOT DEFINED _n_${key})
        set(_n_${key} 0)
      endif()
      # Test files batch wider: their sources are small beside the GoogleTest, Qt and kernel
      # headers each batch parses, and they compile at -O0.
      set(size ${OV_UNITY_BATCH})
      if(abs MATCHES "^${CMAKE_SOURCE_DIR}/tests/")
        set(size ${OV_UNITY_TEST_BATCH})
      endif()
      math(EXPR batch "${_n_${key}} / ${size}")
      math(EXPR _n_${key} "${_n_${key}} + 1")
      set(group ${key}_${batch})
      if(NOT DEFINED _m_${group})
        list(APPEND groups ${group})
      endif()
      list(APPEND _m_${group} "${abs}")
    endforeach()
    set(dir ${CMAKE_BINARY_DIR}/unity/${tgt})
    foreach(group ${groups})
      # Also a batch of one: its source is then compiled through the batch file in every target.
      block()
        set(text "// Generated by cmake/Orvanta.cmake: these sources compile as one.\n")
        foreach(abs ${_m_${group}})
          file(RELATIVE_PATH rel "${dir}" "${abs}")
          string(APPEND text "#include \"${rel}\"\n")
        endforeach()
        file(WRITE ${dir}/${group}.cpp.in "${text}")
        configure_file(${dir}/${group}.cpp.in ${dir}/${group}.cpp COPYONLY)
        target_sources(${tgt} PRIVATE ${dir}/${group}.cpp)
        set_source_files_properties(${_m_${group}} TARGET_DIRECTORY ${tgt} PROPERTIES HEADER_FILE_ONLY ON)
        set_property(GLOBAL APPEND PROPERTY _OV_UNITY_MARKED ${_m_${group}})
      endblock()
      unset(_m_${group})
    endforeach()
    foreach(abs ${cpp})
      get_filename_component(folder "${abs}" DIRECTORY)
      file(RELATIVE_PATH rel "${CMAKE_SOURCE_DIR}" "${folder}")
      string(MAKE_C_IDENTIFIER "${rel}" key)
      unset(_n_${key})
    endforeach()
  endforeach()
endfunction()
