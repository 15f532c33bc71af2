# Run after a test program is linked: lists its tests and writes CTest's entries for them, one
# entry per test suite (the suite's cases run in one process, a value-parameterised suite's
# instances too).
# Starting a test program costs a few tenths of a second of CPU, most of it the 32-bit program's
# start under user-mode emulation, and more with the sanitizers (about 0.7 s): one start per case
# was a third of the suite's time, and one per instance of a short parameterised suite cost more
# than its instances' own work.
#
# Entries are named PROGRAM:Suite (and PROGRAM:Suite.Case/N): two programs may hold suites of one
# name.
#
# With CASE_PER_PROCESS on, every case gets an entry of its own. The entries of the long suites
# (long_tests.cmake) get the suite's cost, so that CTest starts them first, and the longest of them
# an entry per case. A listed value-parameterised suite (a long campaign split into instances)
# keeps an entry per instance: they run side by side, and each in a fresh process, whose 32-bit
# address space one campaign's simulated chips and the sanitizers' quarantine fill (the six
# shards of SmsDmPowerCut in one process run the allocator out of memory). A suite listed in
# case_per_process.cmake keeps an entry per case too: its cases still depend on a fresh process.
#
# In: CASE_PER_PROCESS, PROGRAM, TEST_EXECUTABLE, TEST_WORKING_DIR, CTEST_FILE, TEST_TIMEOUT, DISCOVERY_TIMEOUT.
include(${CMAKE_CURRENT_LIST_DIR}/long_tests.cmake)
include(${CMAKE_CURRENT_LIST_DIR}/case_per_process.cmake)
execute_process(COMMAND "${TEST_EXECUTABLE}" --gtest_list_tests
                WORKING_DIRECTORY "${TEST_WORKING_DIR}"
                TIMEOUT ${DISCOVERY_TIMEOUT}
                OUTPUT_VARIABLE listing
                RESULT_VARIABLE result)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "${TEST_EXECUTABLE} --gtest_list_tests failed (${result}):\n${listing}")
endif()

set(entries "")
set(suite "")
set(suite_written FALSE)
set(suite_cost "")
set(suite_split FALSE)
# add_entry(NAME FILTER): one CTest entry running the program's cases that FILTER selects.
macro(add_entry name filter)
  string(APPEND entries "add_test([=[${name}]=] [==[${TEST_EXECUTABLE}]==] [=[--gtest_filter=${filter}]=])\n")
  string(APPEND entries "set_tests_properties([=[${name}]=] PROPERTIES WORKING_DIRECTORY [==[${TEST_WORKING_DIR}]==] TIMEOUT ${TEST_TIMEOUT})\n")
  if(NOT suite_cost STREQUAL "")
    string(APPEND entries "set_tests_properties([=[${name}]=] PROPERTIES COST ${suite_cost})\n")
  endif()
endmacro()
string(REPLACE "\n" ";" lines "${listing}")
foreach(line IN LISTS lines)
  # Parameter and type comments follow a '#'.
  string(REGEX REPLACE "[ ]*#.*$" "" line "${line}")
  if(line STREQUAL "")
    continue()
  endif()
  if(line MATCHES "^  (.+)$")
    set(test_case "${CMAKE_MATCH_1}")
    if(CASE_PER_PROCESS OR suite_split OR (test_case MATCHES "/" AND NOT suite_cost STREQUAL ""))
      add_entry("${PROGRAM}:${suite}.${test_case}" "${suite}.${test_case}")
    elseif(NOT suite_written)
      # Cases of one suite: one entry, named after the suite.
      add_entry("${PROGRAM}:${suite}" "${suite}.*")
      set(suite_written TRUE)
    endif()
  elseif(line MATCHES "^([^ ].*)\\.$")
    set(suite "${CMAKE_MATCH_1}")
    set(suite_written FALSE)
    set(suite_cost "")
    set(suite_split FALSE)
    list(FIND HX_CASE_PER_PROCESS_SUITES "${PROGRAM}:${suite}" listed)
    if(NOT listed EQUAL -1)
      set(suite_split TRUE)
    endif()
    foreach(long IN LISTS HX_LONG_TESTS)
      if(long MATCHES "^(.+)=([0-9]+)$")
        if(CMAKE_MATCH_1 STREQUAL "${PROGRAM}:${suite}")
          set(suite_cost ${CMAKE_MATCH_2})
          if(suite_cost GREATER HX_LONG_TEST_SPLIT)
            set(suite_split TRUE)
          endif()
        endif()
      endif()
    endforeach()
  endif()
endforeach()
file(WRITE "${CTEST_FILE}" "${entries}")
