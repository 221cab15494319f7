# Included by CTest (through the include file that glent_add_test_suites writes) each time it reads
# the tests: adds one entry per suite of GLENT_SUITES_EXECUTABLE from the list its last link wrote,
# and, for a -R or -E on ctest's command line, the case entries and exclusions described in
# GlentTestSuites.cmake. Runs inside CTest, so the command line is CTest's own.

if(NOT EXISTS "${GLENT_SUITES_LIST}")
  # Not built (or its listing failed): one entry that fails and says so.
  add_test("${GLENT_SUITES_TARGET}_NOT_BUILT" "${GLENT_SUITES_TARGET}_NOT_BUILT")
  return()
endif()
include("${GLENT_SUITES_LIST}")

# CTest's -R/--tests-regex and -E/--exclude-regex (the last one given counts, as for CTest).
set(glent_include_regex "")
set(glent_exclude_regex "")
if(EXISTS /proc/self/cmdline)
  file(READ /proc/self/cmdline glent_cmdline HEX)
  # One hex string per argument (arguments end with a NUL byte).
  string(REGEX MATCHALL "(([0-9a-f][1-9a-f]|[1-9a-f][0-9a-f])*)00" glent_arguments "${glent_cmdline}")
  set(glent_wanted "")
  foreach(glent_hex IN LISTS glent_arguments)
    string(REGEX REPLACE "00$" "" glent_hex "${glent_hex}")
    string(LENGTH "${glent_hex}" glent_length)
    set(glent_argument "")
    set(glent_at 0)
    while(glent_at LESS glent_length)
      string(SUBSTRING "${glent_hex}" ${glent_at} 2 glent_byte)
      math(EXPR glent_code "0x${glent_byte}")
      string(ASCII ${glent_code} glent_char)
      string(APPEND glent_argument "${glent_char}")
      math(EXPR glent_at "${glent_at} + 2")
    endwhile()
    if(glent_wanted)
      set(${glent_wanted} "${glent_argument}")
      set(glent_wanted "")
    elseif(glent_argument STREQUAL "-R" OR glent_argument STREQUAL "--tests-regex")
      set(glent_wanted glent_include_regex)
    elseif(glent_argument STREQUAL "-E" OR glent_argument STREQUAL "--exclude-regex")
      set(glent_wanted glent_exclude_regex)
    endif()
  endforeach()
endif()

function(glent_add_suite_entry name filter cases)
  add_test("${name}" "${GLENT_SUITES_EXECUTABLE}" "--gtest_filter=${filter}")
  set_tests_properties("${name}" PROPERTIES
    LABELS "${GLENT_SUITES_LABELS}"
    WORKING_DIRECTORY "${GLENT_SUITES_WORKING_DIR}"
    # Without timings from an earlier run CTest starts the costliest entries first.
    COST ${cases})
  if(GLENT_SUITES_ENVIRONMENT)
    set_tests_properties("${name}" PROPERTIES ENVIRONMENT "${GLENT_SUITES_ENVIRONMENT}")
  endif()
endfunction()

math(EXPR glent_last "${GLENT_SUITE_COUNT} - 1")
foreach(glent_index RANGE ${glent_last})
  set(glent_suite "${GLENT_SUITE_${glent_index}}")
  set(glent_left_out "")
  set(glent_cases_run 0)
  foreach(glent_case IN LISTS GLENT_SUITE_${glent_index}_CASES)
    set(glent_full "${glent_suite}.${glent_case}")
    if(NOT glent_exclude_regex STREQUAL "" AND glent_full MATCHES "${glent_exclude_regex}")
      string(APPEND glent_left_out ":${glent_full}")
      continue()
    endif()
    math(EXPR glent_cases_run "${glent_cases_run} + 1")
    if(NOT glent_include_regex STREQUAL "" AND NOT glent_suite MATCHES "${glent_include_regex}"
       AND glent_full MATCHES "${glent_include_regex}")
      glent_add_suite_entry("${glent_full}" "${glent_full}" 1)
    endif()
  endforeach()
  if(glent_cases_run GREATER 0)
    set(glent_filter "${glent_suite}.*")
    if(glent_left_out)
      string(SUBSTRING "${glent_left_out}" 1 -1 glent_left_out)
      string(APPEND glent_filter "-${glent_left_out}")
    endif()
    glent_add_suite_entry("${glent_suite}" "${glent_filter}" ${glent_cases_run})
  endif()
endforeach()
