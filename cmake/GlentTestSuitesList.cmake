# cmake -D EXECUTABLE=<test program> -D OUTPUT=<file> -P GlentTestSuitesList.cmake
# Writes the program's test suites and their cases (its --gtest_list_tests) as a CMake script that
# GlentTestSuitesRegister.cmake reads: GLENT_SUITE_COUNT, and for each suite i from 0
# GLENT_SUITE_<i> (its name) and GLENT_SUITE_<i>_CASES (its cases' names).
execute_process(COMMAND ${EXECUTABLE} --gtest_list_tests
  OUTPUT_VARIABLE listing
  ERROR_VARIABLE errors
  RESULT_VARIABLE result
  TIMEOUT 120)
if(NOT result EQUAL 0)
  file(REMOVE ${OUTPUT})
  message(FATAL_ERROR "${EXECUTABLE} --gtest_list_tests failed (${result}):\n${listing}\n${errors}")
endif()

# Neither kind of line can hold a semicolon or a bracket: suites and cases are C++ names, with
# "/<n>" or "<Prefix>/" for parameterised ones; a parameter's value follows "#" and is dropped.
string(REPLACE ";" "," listing "${listing}")
string(REPLACE "\n" ";" lines "${listing}")
set(script "")
set(count 0)
set(cases "")
macro(close_suite)
  if(count GREATER 0)
    math(EXPR index "${count} - 1")
    string(APPEND script "set(GLENT_SUITE_${index}_CASES [==[${cases}]==])\n")
  endif()
endmacro()
foreach(line IN LISTS lines)
  if(line MATCHES "^([^ #]+)\\.( +#.*)?$")
    close_suite()
    string(APPEND script "set(GLENT_SUITE_${count} [==[${CMAKE_MATCH_1}]==])\n")
    math(EXPR count "${count} + 1")
    set(cases "")
  elseif(line MATCHES "^  ([^ #]+)( +#.*)?$" AND count GREATER 0)
    list(APPEND cases "${CMAKE_MATCH_1}")
  endif()
endforeach()
close_suite()
string(APPEND script "set(GLENT_SUITE_COUNT ${count})\n")
file(WRITE ${OUTPUT} "${script}")
