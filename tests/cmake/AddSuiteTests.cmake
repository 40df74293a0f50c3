# Run after a test program is linked: lists its tests and writes a CTest
# file with one test per suite (the program run with --gtest_filter=Suite.*).
# A process per suite rather than per test: starting a sanitizer build of a
# program that links the whole product costs about half a second, which per
# test was a quarter of the whole test run.
#
# Inputs (-D): TEST_EXECUTABLE, TEST_PREFIX (the program's name), CTEST_FILE,
# WORKING_DIR, TEST_ENVIRONMENT (a ;-list, passed with | in place of ;).
string(REPLACE "|" ";" environment "${TEST_ENVIRONMENT}")
execute_process(
  COMMAND ${CMAKE_COMMAND} -E env ${environment} "${TEST_EXECUTABLE}" --gtest_list_tests
  WORKING_DIRECTORY "${WORKING_DIR}"
  OUTPUT_VARIABLE listing
  RESULT_VARIABLE result
  TIMEOUT 120)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "${TEST_EXECUTABLE} could not list its tests (${result}):\n${listing}")
endif()

string(REPLACE "\n" ";" lines "${listing}")
set(content "")
set(suite "")
set(runnable FALSE)
macro(flush_suite)
  if(NOT suite STREQUAL "" AND runnable)
    string(APPEND content
      "add_test([=[${suite}]=] [==[${TEST_EXECUTABLE}]==] [=[--gtest_filter=${suite}.*]=])\n"
      "set_tests_properties([=[${suite}]=] PROPERTIES WORKING_DIRECTORY [==[${WORKING_DIR}]==]"
      " ENVIRONMENT [==[${environment}]==] LABELS [=[${TEST_PREFIX}]=])\n")
  endif()
endmacro()
foreach(line IN LISTS lines)
  if(line MATCHES "^([^ #][^ ]*)\\.( .*)?$")
    flush_suite()
    set(suite "${CMAKE_MATCH_1}")
    # A disabled suite runs nothing; a suite runs when one of its tests is enabled.
    set(runnable FALSE)
  elseif(line MATCHES "^  ([^ ]+)")
    if(NOT CMAKE_MATCH_1 MATCHES "^DISABLED_" AND NOT suite MATCHES "(^|/)DISABLED_")
      set(runnable TRUE)
    endif()
  endif()
endforeach()
flush_suite()
file(WRITE "${CTEST_FILE}" "${content}")
