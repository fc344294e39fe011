# Prints a line for each test that CTest's log LOG (a build's
# Testing/Temporary/LastTest.log) records as skipped: the preset, the
# test's name and the reason its output gives, which CTest itself shows
# only with -V.  The workflows end with it, and so does tests/run.  A
# CMake script, since CMake is all that the quick tier can count on.
#
#   cmake -D PRESET=<preset> -D LOG=<LastTest.log> -P skipped.cmake
cmake_minimum_required(VERSION 3.25)

if(NOT EXISTS "${LOG}")
  message(FATAL_ERROR "tests/skipped.cmake: ${LOG}: no such file: the tests have not run")
endif()
file(READ "${LOG}" rest)

# TEXT cut at the first DELIMITER, or with a trailing REVERSE at the last:
# what lies before it in BEFORE and after it in AFTER, and FOUND true; or,
# without one, TEXT in BEFORE, nothing in AFTER, and FOUND false.
function(cut_at text delimiter before after found)
  string(FIND "${text}" "${delimiter}" at ${ARGN})
  if(at EQUAL -1)
    set(${before} "${text}" PARENT_SCOPE)
    set(${after} "" PARENT_SCOPE)
    set(${found} FALSE PARENT_SCOPE)
    return()
  endif()
  string(SUBSTRING "${text}" 0 ${at} head)
  string(LENGTH "${delimiter}" length)
  math(EXPR at "${at} + ${length}")
  string(SUBSTRING "${text}" ${at} -1 tail)
  set(${before} "${head}" PARENT_SCOPE)
  set(${after} "${tail}" PARENT_SCOPE)
  set(${found} TRUE PARENT_SCOPE)
endfunction()

# The reason in a skipped test's OUTPUT: GoogleTest's "FILE:LINE: Skipped"
# and the reason on the next line; or a script's own "NAME: skipped: REASON".
function(skip_reason output result)
  set(reason "no reason given")
  set(after_skipped FALSE)
  while(NOT output STREQUAL "")
    cut_at("${output}" "\n" line output ended)
    string(STRIP "${line}" line)
    if(after_skipped AND NOT line STREQUAL "")
      set(reason "${line}")
      break()
    endif()
    set(after_skipped FALSE)
    string(FIND "${line}" "skipped: " at)
    if(line MATCHES ": Skipped$")
      set(after_skipped TRUE)
    elseif(at GREATER -1)
      math(EXPR at "${at} + 9")
      string(SUBSTRING "${line}" ${at} -1 reason)
      break()
    endif()
  endwhile()
  set(${result} "${reason}" PARENT_SCOPE)
endfunction()

# Each test's record: "N/M Test: NAME", its command, "Output:" and a rule,
# the output, "<end of output>", and the verdict, up to its end time.
set(start_of_output "\nOutput:\n----------------------------------------------------------\n")
set(end_of_output "\n<end of output>\n")
set(lines "")
while(TRUE)
  cut_at("${rest}" "${end_of_output}" record rest found)
  if(NOT found)
    break()
  endif()
  string(FIND "${rest}" " end time: " verdict_end)
  string(SUBSTRING "${rest}" 0 ${verdict_end} verdict)
  string(FIND "${verdict}" "Skip regular expression found" skipped)
  cut_at("${record}" "${start_of_output}" header output has_output REVERSE)
  if(skipped EQUAL -1 OR NOT has_output)
    continue()
  endif()
  string(REGEX MATCH "[0-9]+/[0-9]+ Test: [^\n]*" name "${header}")
  string(REGEX REPLACE "^[0-9]+/[0-9]+ Test: " "" name "${name}")
  # A parameterized case's name ends in a comment with its parameter.
  string(REGEX REPLACE "  # .*" "" name "${name}")
  skip_reason("${output}" reason)
  string(APPEND lines "skipped in ${PRESET}: ${name}: ${reason}\n")
endwhile()
# On standard output, for tests/run to gather.
if(NOT lines STREQUAL "")
  string(REGEX REPLACE "\n$" "" lines "${lines}")
  execute_process(COMMAND ${CMAKE_COMMAND} -E echo "${lines}")
endif()
