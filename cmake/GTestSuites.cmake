# Run at CTest time for one test executable (included through TEST_INCLUDE_FILES): lists the
# executable's tests and adds one CTest test per test suite, running that suite's tests in
# one process. A process per test spent most of the suite's time starting up (well over a
# second each under the sanitizers, for a hundred and fifty shared libraries), so suites are
# the unit; a failing suite's output names the failing tests.
#
# Variables set by the includer: OV_EXE, OV_WORKDIR, OV_LABELS, OV_LIST (cache file).

if(NOT EXISTS "${OV_EXE}")
  add_test("${OV_EXE}_NOT_BUILT" "${OV_EXE}_NOT_BUILT")
  return()
endif()

# The listing is cached beside the executable and made again only when it is newer.
if(NOT EXISTS "${OV_LIST}" OR "${OV_EXE}" IS_NEWER_THAN "${OV_LIST}")
  execute_process(
    COMMAND "${OV_EXE}" --gtest_list_tests
    WORKING_DIRECTORY "${OV_WORKDIR}"
    OUTPUT_VARIABLE listing
    RESULT_VARIABLE result
    TIMEOUT 120)
  if(NOT result EQUAL 0)
    add_test("${OV_EXE}_LISTING_FAILED" "${OV_EXE}" --gtest_list_tests)
    return()
  endif()
  file(WRITE "${OV_LIST}" "${listing}")
endif()

# OV_CTEST_BATCH (an environment variable at CTest time, 1 unless set) joins that many suites of
# one executable into one test named "A+B+…": the test script sets it, since every process
# spends about a second starting up under the sanitizers.
set(batch 1)
if(DEFINED ENV{OV_CTEST_BATCH} AND "$ENV{OV_CTEST_BATCH}" MATCHES "^[1-9][0-9]*$")
  set(batch "$ENV{OV_CTEST_BATCH}")
endif()

set(names "")
set(filters "")
set(count 0)
macro(_ov_add_batch)
  if(count GREATER 0)
    list(JOIN names "+" name)
    list(JOIN filters ":" filter)
    add_test("${name}" "${OV_EXE}" "--gtest_filter=${filter}")
    # GLib's slice allocator hands its slabs from thread to thread under GLib's own mutexes,
    # which sleep on futexes that ThreadSanitizer cannot see: a slab freed on another thread
    # than the one that made it reads as a race (the event dispatchers of Qt's pooled painting
    # threads do this). GLib offers plain malloc and free for memory checkers.
    set_tests_properties("${name}" PROPERTIES
      WORKING_DIRECTORY "${OV_WORKDIR}"
      ENVIRONMENT "QT_QPA_PLATFORM=offscreen;G_SLICE=always-malloc"
      LABELS "${OV_LABELS}")
  endif()
  set(names "")
  set(filters "")
  set(count 0)
endmacro()

file(STRINGS "${OV_LIST}" lines)
foreach(line IN LISTS lines)
  # Suite lines start in the first column and end with a dot, maybe followed by a comment
  # ("TypedSuite/0.  # TypeParam = int"); test lines are indented.
  if(line MATCHES "^([^ #][^ ]*)\\.( .*)?$")
    list(APPEND names "${CMAKE_MATCH_1}")
    list(APPEND filters "${CMAKE_MATCH_1}.*")
    math(EXPR count "${count} + 1")
    if(count EQUAL batch)
      _ov_add_batch()
    endif()
  endif()
endforeach()
_ov_add_batch()
