# glent_add_test_suites(<target> LABELS <label>... [ENVIRONMENT <NAME=value>...])
#
# Registers a GoogleTest program with CTest as one entry per test suite, each running the suite's
# cases in one process (--gtest_filter=<Suite>.*). A process per case would pay the program's
# start-up (and, in sanitizer builds, the runtime's) thousands of times over; a process per suite
# still keeps the entries small enough to spread over the cores and lets a failure name its suite,
# while the suite's output names the failing case and its message.
#
# The suites are listed after every link (the program's --gtest_list_tests) into
# <target>_suites.cmake beside the program; CTest reads that list through an include file when it
# runs, so new test files and cases need no CMake change. Selection works by case as before:
#   ctest -R <regex>   runs the suites whose name matches, and as entries of their own
#                      ("<Suite>.<Case>") the cases of other suites whose full name matches;
#   ctest -E <regex>   leaves out the suites whose name matches, and the cases whose full name
#                      matches from the suites that run.
# -L/-LE select by the labels given here, which every entry of the program carries.
function(glent_add_test_suites target)
  cmake_parse_arguments(PARSE_ARGV 1 ARG "" "" "LABELS;ENVIRONMENT")
  set(list_file ${CMAKE_CURRENT_BINARY_DIR}/${target}_suites.cmake)
  set(include_file ${CMAKE_CURRENT_BINARY_DIR}/${target}_include.cmake)
  add_custom_command(TARGET ${target} POST_BUILD
    COMMAND ${CMAKE_COMMAND} -D EXECUTABLE=$<TARGET_FILE:${target}> -D OUTPUT=${list_file}
            -P ${PROJECT_SOURCE_DIR}/cmake/GlentTestSuitesList.cmake
    BYPRODUCTS ${list_file}
    VERBATIM)
  file(GENERATE OUTPUT ${include_file} CONTENT
"set(GLENT_SUITES_TARGET [==[${target}]==])
set(GLENT_SUITES_EXECUTABLE [==[$<TARGET_FILE:${target}>]==])
set(GLENT_SUITES_LIST [==[${list_file}]==])
set(GLENT_SUITES_WORKING_DIR [==[${CMAKE_CURRENT_BINARY_DIR}]==])
set(GLENT_SUITES_LABELS [==[${ARG_LABELS}]==])
set(GLENT_SUITES_ENVIRONMENT [==[${ARG_ENVIRONMENT}]==])
include([==[${PROJECT_SOURCE_DIR}/cmake/GlentTestSuitesRegister.cmake]==])
")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${include_file})
endfunction()
