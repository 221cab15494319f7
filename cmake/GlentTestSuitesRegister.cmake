# Included by CTest (through the include file that glent_add_test_suites writes) each time it reads
# the tests: adds the entries of GLENT_SUITES_EXECUTABLE described in GlentTestSuites.cmake, from the
# list of suites and cases that its last link wrote. Runs inside CTest, so the command line read
# here is CTest's own.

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

function(glent_add_entry name filter cost)
  add_test("${name}" "${GLENT_SUITES_EXECUTABLE}" "--gtest_filter=${filter}" ${ARGN})
  set_tests_properties("${name}" PROPERTIES
    LABELS "${GLENT_SUITES_LABELS}"
    WORKING_DIRECTORY "${GLENT_SUITES_WORKING_DIR}"
    # Without timings from an earlier run CTest starts the costliest entries first.
    COST ${cost})
endfunction()

# A -R that names one of the program's shards runs the shards alone (not its suites a second time).
set(glent_shards_picked FALSE)
foreach(glent_shard RANGE 1 ${GLENT_SUITES_SHARDS})
  if(NOT glent_include_regex STREQUAL "" AND "${GLENT_SUITES_TARGET}.shard${glent_shard}" MATCHES "${glent_include_regex}")
    set(glent_shards_picked TRUE)
  endif()
endforeach()
set(glent_pick_suites FALSE)
if(NOT glent_include_regex STREQUAL "" AND NOT glent_shards_picked)
  set(glent_pick_suites TRUE)
endif()

# The suites and cases that -E leaves out, as a negative GoogleTest filter (":" before each), and the
# entries of the suites and cases that -R picks.
set(glent_all_left_out "")
math(EXPR glent_last "${GLENT_SUITE_COUNT} - 1")
foreach(glent_index RANGE ${glent_last})
  set(glent_suite "${GLENT_SUITE_${glent_index}}")
  if(NOT glent_exclude_regex STREQUAL "" AND glent_suite MATCHES "${glent_exclude_regex}")
    string(APPEND glent_all_left_out ":${glent_suite}.*")
    continue()
  endif()
  set(glent_left_out "")
  set(glent_cases_run 0)
  foreach(glent_case IN LISTS GLENT_SUITE_${glent_index}_CASES)
    set(glent_full "${glent_suite}.${glent_case}")
    if(NOT glent_exclude_regex STREQUAL "" AND glent_full MATCHES "${glent_exclude_regex}")
      string(APPEND glent_left_out ":${glent_full}")
      continue()
    endif()
    math(EXPR glent_cases_run "${glent_cases_run} + 1")
    if(glent_pick_suites AND NOT glent_suite MATCHES "${glent_include_regex}" AND glent_full MATCHES "${glent_include_regex}")
      glent_add_entry("${glent_full}" "${glent_full}" 1)
      set_tests_properties("${glent_full}" PROPERTIES ENVIRONMENT "${GLENT_SUITES_ENVIRONMENT}")
    endif()
  endforeach()
  string(APPEND glent_all_left_out "${glent_left_out}")
  if(glent_pick_suites AND glent_suite MATCHES "${glent_include_regex}" AND glent_cases_run GREATER 0)
    set(glent_filter "${glent_suite}.*")
    if(glent_left_out)
      string(SUBSTRING "${glent_left_out}" 1 -1 glent_left_out)
      string(APPEND glent_filter "-${glent_left_out}")
    endif()
    glent_add_entry("${glent_suite}" "${glent_filter}" ${glent_cases_run})
    set_tests_properties("${glent_suite}" PROPERTIES ENVIRONMENT "${GLENT_SUITES_ENVIRONMENT}")
  endif()
endforeach()

# The shards: GoogleTest's own sharding deals the program's cases out in turn, so that each shard
# gets its share of every large suite.
set(glent_filter "*")
if(glent_all_left_out)
  string(SUBSTRING "${glent_all_left_out}" 1 -1 glent_all_left_out)
  set(glent_filter "*-${glent_all_left_out}")
endif()
foreach(glent_shard RANGE 1 ${GLENT_SUITES_SHARDS})
  set(glent_name "${GLENT_SUITES_TARGET}.shard${glent_shard}")
  math(EXPR glent_shard_index "${glent_shard} - 1")
  glent_add_entry("${glent_name}" "${glent_filter}" 1000)
  set(glent_environment GTEST_TOTAL_SHARDS=${GLENT_SUITES_SHARDS} GTEST_SHARD_INDEX=${glent_shard_index}
      ${GLENT_SUITES_ENVIRONMENT})
  set_tests_properties("${glent_name}" PROPERTIES ENVIRONMENT "${glent_environment}")
endforeach()
