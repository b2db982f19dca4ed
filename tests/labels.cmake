# The labels of the suite's tests, and the ThreadSanitizer selection.
#
# scripts/test.sh runs the tests labelled push (the push services) and view
# (the views on device-initiated connections) in a ThreadSanitizer tree.
# Every target that carries a test with one of those labels is collected in
# the global property ZVIO_TSAN_TARGETS, and zvio_tsan_target() makes the
# target zvio_tsan_tests that builds them all: that tree builds what the
# labels select.
include_guard(GLOBAL)

# zvio_collect_labels(TARGET label...): TARGET has tests with these labels.
function(zvio_collect_labels target)
  set_property(TARGET ${target} APPEND PROPERTY ZVIO_TEST_LABELS ${ARGN})
  foreach(label ${ARGN})
    if(label STREQUAL "push" OR label STREQUAL "view")
      set_property(GLOBAL APPEND PROPERTY ZVIO_TSAN_TARGETS ${target})
      break()
    endif()
  endforeach()
endfunction()

# The ctest script beside a discovered executable's tests: the labels of
# its cases (zvio_label_cases) and of the test that GoogleTest's discovery
# registers in their place while the executable is not built,
# <TARGET>_NOT_BUILT. That one fails, so a run by label fails on an
# executable that was not built instead of passing without it.
function(_zvio_label_script target)
  get_property(labels TARGET ${target} PROPERTY ZVIO_TEST_LABELS)
  get_property(text TARGET ${target} PROPERTY ZVIO_CASE_RULES)
  if(labels)
    list(REMOVE_DUPLICATES labels)
    string(APPEND text "set_tests_properties(${target}_NOT_BUILT PROPERTIES LABELS \"${labels}\")\n")
  endif()
  set(script "${CMAKE_CURRENT_BINARY_DIR}/${target}_labels.cmake")
  file(WRITE "${script}" "${text}")
  get_property(listed TARGET ${target} PROPERTY ZVIO_LABEL_SCRIPT SET)
  if(NOT listed)
    # After the discovery's own script, which defines the tests.
    set_property(TARGET ${target} PROPERTY ZVIO_LABEL_SCRIPT "${script}")
    set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES "${script}")
  endif()
endfunction()

# zvio_gtest_labels(TARGET label...): the labels of every discovered test of
# TARGET (set on the tests by the discovery), collected and given to
# TARGET's stand-in when it is not built.
function(zvio_gtest_labels target)
  zvio_collect_labels(${target} ${ARGN})
  _zvio_label_script(${target})
endfunction()

# zvio_label_cases(TARGET REGEX re LABELS label...): the discovered tests of
# TARGET whose names match RE carry LABELS beside TARGET's own. Called after
# the target's tests are registered, in the same folder.
function(zvio_label_cases target)
  cmake_parse_arguments(A "" "REGEX" "LABELS" ${ARGN})
  get_property(own TARGET ${target} PROPERTY ZVIO_TEST_LABELS)
  set(labels ${own} ${A_LABELS})
  list(REMOVE_DUPLICATES labels)
  string(CONCAT rule
    "foreach(_zv_test IN LISTS ${target}_TESTS)\n"
    "  if(_zv_test MATCHES [==[${A_REGEX}]==])\n"
    "    set_tests_properties(\"\${_zv_test}\" PROPERTIES LABELS \"${labels}\")\n"
    "  endif()\n"
    "endforeach()\n")
  set_property(TARGET ${target} APPEND_STRING PROPERTY ZVIO_CASE_RULES "${rule}")
  zvio_gtest_labels(${target} ${A_LABELS})
endfunction()

# zvio_tsan_target(): the target zvio_tsan_tests, which builds every
# executable of a test labelled push or view. Called once all tests are
# registered.
function(zvio_tsan_target)
  get_property(targets GLOBAL PROPERTY ZVIO_TSAN_TARGETS)
  add_custom_target(zvio_tsan_tests)
  if(targets)
    list(REMOVE_DUPLICATES targets)
    add_dependencies(zvio_tsan_tests ${targets})
  endif()
endfunction()
