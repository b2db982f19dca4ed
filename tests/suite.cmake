# The functions that register the suite's tests; tests/CMakeLists.txt and
# the harness checks of tests/build include this file.
include_guard(GLOBAL)
include(GoogleTest)
include(${CMAKE_CURRENT_LIST_DIR}/labels.cmake)
include(${CMAKE_CURRENT_LIST_DIR}/nsrun.cmake)
set(ZVIO_TESTS_DIR ${CMAKE_CURRENT_LIST_DIR})

# One GoogleTest executable with the suite's common links.
function(zvio_test_executable name)
  cmake_parse_arguments(A "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${A_SOURCES})
  target_link_libraries(${name} PRIVATE ${A_LIBS} GTest::gtest GTest::gtest_main Threads::Threads zvio_settings)
  target_include_directories(${name} PRIVATE ${ZVIO_TESTS_DIR})
endfunction()

# zvio_add_test(NAME SOURCES a.cpp b.cpp LIBS lib... [LABELS l...] [TIMEOUT s]
#               [PREFIX p])
# Every test case of the executable becomes a CTest test, run in a process
# of its own; a case that exits 77 (a program it needs is missing) is
# skipped. PREFIX goes before each case's name: a source built into two
# executables gives each its own names.
function(zvio_add_test name)
  cmake_parse_arguments(A "" "TIMEOUT;PREFIX" "SOURCES;LIBS;LABELS" ${ARGN})
  zvio_test_executable(${name} SOURCES ${A_SOURCES} LIBS ${A_LIBS})
  if(NOT A_TIMEOUT)
    set(A_TIMEOUT 120)
  endif()
  set(props TIMEOUT ${A_TIMEOUT} SKIP_RETURN_CODE 77)
  if(A_LABELS)
    list(APPEND props LABELS "${A_LABELS}")
  endif()
  set(prefix)
  if(A_PREFIX)
    set(prefix TEST_PREFIX ${A_PREFIX})
  endif()
  gtest_discover_tests(${name} ${prefix} DISCOVERY_TIMEOUT 60 PROPERTIES ${props})
  if(A_LABELS)
    zvio_gtest_labels(${name} ${A_LABELS})
  endif()
endfunction()

# zvio_add_ns_test(NAME SOURCES a.cpp ... LIBS lib... [LABELS l...] [TIMEOUT s])
# For executables that need ports below 1024: the whole binary runs as one
# CTest test inside a private network namespace (tests/nsrun.cmake). It is
# skipped where no namespace may be made or where a case was skipped and
# none failed.
function(zvio_add_ns_test name)
  cmake_parse_arguments(A "" "TIMEOUT" "SOURCES;LIBS;LABELS" ${ARGN})
  zvio_test_executable(${name} SOURCES ${A_SOURCES} LIBS ${A_LIBS})
  zvio_nsrun_test(${name} COMMAND $<TARGET_FILE:${name}> LABELS ${A_LABELS} TIMEOUT ${A_TIMEOUT})
endfunction()
