# zvio_add_ns_test(NAME SOURCES a.cpp ... LIBS lib... [LABELS l...] [TIMEOUT s])
# A GoogleTest executable that needs ports below 1024: the whole binary runs
# as one CTest test inside a private network namespace (tests/nsrun.sh).
# Where no namespace can be made the runner exits 77 and the test is skipped.
set(ZVIO_NSRUN ${CMAKE_CURRENT_LIST_DIR}/../nsrun.sh)

function(zvio_add_ns_test name)
  cmake_parse_arguments(A "" "TIMEOUT" "SOURCES;LIBS;LABELS" ${ARGN})
  add_executable(${name} ${A_SOURCES})
  target_link_libraries(${name} PRIVATE ${A_LIBS} GTest::gtest GTest::gtest_main Threads::Threads zvio_settings)
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR}/tests)
  if(NOT A_TIMEOUT)
    set(A_TIMEOUT 120)
  endif()
  add_test(NAME ${name} COMMAND ${ZVIO_NSRUN} $<TARGET_FILE:${name}>)
  set_tests_properties(${name} PROPERTIES SKIP_RETURN_CODE 77 TIMEOUT ${A_TIMEOUT})
  if(A_LABELS)
    set_tests_properties(${name} PROPERTIES LABELS "${A_LABELS}")
  endif()
endfunction()
