# The manual must pass mandoc's lint with no message at all, except for
# references to other manuals that this machine happens not to have.
#
#   cmake -D MANDOC=<mandoc> -D PAGE=<manual> -P lint_manual.cmake
cmake_minimum_required(VERSION 3.25)

# The database lookups behind those references also complain on standard
# error about the machine's manual database, which says nothing about the page.
execute_process(COMMAND "${MANDOC}" -T lint "${PAGE}" RESULT_VARIABLE status OUTPUT_VARIABLE messages
                ERROR_VARIABLE machine_messages)
string(REGEX REPLACE "[^\n]*: STYLE: referenced manual not found: [^\n]*\n" "" messages "${messages}")
# mandoc's status 1 is style messages alone; anything worse fails outright.
if(NOT status MATCHES "^[01]$" OR NOT messages STREQUAL "")
  message(FATAL_ERROR "mandoc -T lint exited with ${status}:\n${messages}${machine_messages}")
endif()
