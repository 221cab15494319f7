# glent_add_test_suites(<target> SHARDS <n> LABELS <label>... [ENVIRONMENT <NAME=value>...])
#
# Registers a GoogleTest program with CTest as <n> entries "<target>.shard<k>", each running its
# share of the program's cases in one process (GoogleTest's sharding deals the cases out in turn).
# A process per case would pay the program's start-up, and in sanitizer builds the runtime's,
# thousands of times over; the output of a failed shard names each failing case with its message.
#
# The program's suites and cases are listed after every link (its --gtest_list_tests) into
# <target>_suites.cmake beside it; CTest reads that list through an include file whenever it runs,
# so new test files and cases need no CMake change, and single suites and cases stay selectable:
#   ctest -R <regex>   runs, as entries of their own, the suites whose name matches ("<Suite>",
#                      all its cases) and the cases of other suites whose full name matches
#                      ("<Suite>.<Case>"); a regex that matches a shard's name runs the shards;
#   ctest -E <regex>   leaves out the suites whose name matches and the cases whose full name
#                      matches, from the shards as from the suites that -R picks.
# -L/-LE select by the labels given here, which every entry of the program carries.
function(glent_add_test_suites target)
  cmake_parse_arguments(PARSE_ARGV 1 ARG "" "SHARDS" "LABELS;ENVIRONMENT")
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
set(GLENT_SUITES_SHARDS [==[${ARG_SHARDS}]==])
set(GLENT_SUITES_LABELS [==[${ARG_LABELS}]==])
set(GLENT_SUITES_ENVIRONMENT [==[${ARG_ENVIRONMENT}]==])
include([==[${PROJECT_SOURCE_DIR}/cmake/GlentTestSuitesRegister.cmake]==])
")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${include_file})
endfunction()
