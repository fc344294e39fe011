# Every shell script of the tree must pass shellcheck with no message at
# all: `package`, and those in .ci/, bench/, cmake/, misc/, release/ and
# tests/, known by their first line, so that a new one is checked without a
# word here.
#
#   cmake -D SHELLCHECK=<shellcheck> -D SOURCE_DIR=<source tree> -P lint_shell.cmake
cmake_minimum_required(VERSION 3.25)

file(GLOB candidates LIST_DIRECTORIES false "${SOURCE_DIR}/package" "${SOURCE_DIR}/.ci/*" "${SOURCE_DIR}/bench/*"
     "${SOURCE_DIR}/misc/*" "${SOURCE_DIR}/misc/*/*" "${SOURCE_DIR}/cmake/*" "${SOURCE_DIR}/release/*" "${SOURCE_DIR}/release/*/*"
     "${SOURCE_DIR}/release/*/*/*" "${SOURCE_DIR}/tests/*")
set(scripts)
foreach(candidate IN LISTS candidates)
  file(READ "${candidate}" first_line LIMIT 80)
  if(first_line MATCHES "^#![^\n]*(/| )(ba|da)?sh( [^\n]*)?\n")
    list(APPEND scripts "${candidate}")
  endif()
endforeach()
if(NOT scripts)
  message(FATAL_ERROR "no shell script found in ${SOURCE_DIR}")
endif()
execute_process(COMMAND "${SHELLCHECK}" --format=gcc -- ${scripts} RESULT_VARIABLE status OUTPUT_VARIABLE messages
                ERROR_VARIABLE messages)
if(NOT status EQUAL 0 OR NOT messages STREQUAL "")
  list(LENGTH scripts count)
  message(FATAL_ERROR "shellcheck exited with ${status} on ${count} scripts:\n${messages}")
endif()
