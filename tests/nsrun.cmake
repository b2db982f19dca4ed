# Whole-binary tests in a private network namespace (tests/nsrun.sh), for
# executables that need ports below 1024 or a network lab.
#
# The runner exits 77 where no namespace may be made, a program it needs is
# missing, or the command exited 0 after a GoogleTest case was skipped; every
# other status is passed on, so a failed case always fails the test, also
# beside a skipped one. The entries carry no skip pattern: ctest would apply
# it whatever the exit status.
include_guard(GLOBAL)
include(${CMAKE_CURRENT_LIST_DIR}/labels.cmake)
set(ZVIO_NSRUN ${CMAKE_CURRENT_LIST_DIR}/nsrun.sh)

# zvio_nsrun_test(NAME COMMAND program [arg...] [LABELS l...] [TIMEOUT s])
# A program given as $<TARGET_FILE:target> has its labels collected
# (tests/labels.cmake); a program that was not built fails the test.
function(zvio_nsrun_test name)
  cmake_parse_arguments(A "" "TIMEOUT" "COMMAND;LABELS" ${ARGN})
  if(NOT A_TIMEOUT)
    set(A_TIMEOUT 120)
  endif()
  add_test(NAME ${name} COMMAND ${ZVIO_NSRUN} ${A_COMMAND})
  set_tests_properties(${name} PROPERTIES SKIP_RETURN_CODE 77 TIMEOUT ${A_TIMEOUT})
  if(A_LABELS)
    set_tests_properties(${name} PROPERTIES LABELS "${A_LABELS}")
    list(GET A_COMMAND 0 program)
    if(program MATCHES "^\\$<TARGET_FILE:([^>]+)>$")
      zvio_collect_labels(${CMAKE_MATCH_1} ${A_LABELS})
    endif()
  endif()
endfunction()
