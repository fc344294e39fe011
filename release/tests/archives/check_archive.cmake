# Checks a release archive as a user meets it: exactly the files of the
# layout, each the same as in the source tree (or, given BUILT_PROGRAM, as
# built), a version file that names the archive's version and commit and
# ./package as its maker, a program whose own bytes say the same, a README
# that links to none but files beside it, and on Linux a program that,
# unpacked, answers from the secret put beside it.
#
#   cmake -D ARCHIVE=<archive> -D LAYOUT=<release/data/layout/*.txt> -D SOURCE_DIR=<source tree>
#         -D VERSION=<the archive's version> -D COMMIT=<its commit's full hash>
#         [-D BUILT_PROGRAM=<program as built>] [-D "EMULATOR=<command> <argument>..."]
#         -D WORK_DIR=<scratch directory>
#         -P check_archive.cmake
cmake_minimum_required(VERSION 3.25)

if(NOT EXISTS "${ARCHIVE}")
  message(FATAL_ERROR "${ARCHIVE}: no such archive; ./package makes it")
endif()
get_filename_component(archive_name "${ARCHIVE}" NAME)
string(REGEX REPLACE "\\.(tar\\.gz|zip)$" "" top "${archive_name}")

# Lines "file=original"; an empty original stands for the program.
file(STRINGS "${LAYOUT}" layout REGEX "^[^#]")
set(expected ${layout})
list(TRANSFORM expected REPLACE "=.*" "")
set(program ${layout})
list(FILTER program INCLUDE REGEX "=$")
list(TRANSFORM program REPLACE "=$" "")

# The listing: files only, since directories come with them.
execute_process(COMMAND "${CMAKE_COMMAND}" -E tar tf "${ARCHIVE}" OUTPUT_VARIABLE listing COMMAND_ERROR_IS_FATAL ANY)
string(REPLACE "\n" ";" entries "${listing}")
list(FILTER entries EXCLUDE REGEX "(^|/)$")
list(TRANSFORM expected PREPEND "${top}/")
list(SORT entries)
list(SORT expected)
if(NOT entries STREQUAL expected)
  string(REPLACE ";" "\n  " entries "${entries}")
  string(REPLACE ";" "\n  " expected "${expected}")
  message(FATAL_ERROR "${archive_name} holds\n  ${entries}\nbut should hold\n  ${expected}")
endif()

file(REMOVE_RECURSE "${WORK_DIR}")
file(MAKE_DIRECTORY "${WORK_DIR}/unpacked")
execute_process(COMMAND "${CMAKE_COMMAND}" -E tar xf "${ARCHIVE}" WORKING_DIRECTORY "${WORK_DIR}/unpacked"
                COMMAND_ERROR_IS_FATAL ANY)
set(root "${WORK_DIR}/unpacked/${top}")

function(expect_same entry original)
  file(SHA256 "${root}/${entry}" unpacked_hash)
  file(SHA256 "${original}" original_hash)
  if(NOT unpacked_hash STREQUAL original_hash)
    message(FATAL_ERROR "${archive_name}: ${entry} differs from ${original}")
  endif()
endfunction()

# What the version file must say, once unpacked: the archive is named by
# the same version.
if(NOT COMMIT MATCHES "^[0-9a-f]+$")
  message(FATAL_ERROR "${archive_name}: no commit to check its version file against; ./package gives it")
endif()
set(version_lines "secret-askpass ${VERSION}")
if(VERSION MATCHES "\\.dirty$")
  list(APPEND version_lines "commit ${COMMIT}, with uncommitted changes")
else()
  list(APPEND version_lines "commit ${COMMIT}")
endif()
list(APPEND version_lines "built by ./package in the pinned roots")
string(REPLACE ";" "\n" version_text "${version_lines}\n")

foreach(line IN LISTS layout)
  string(REGEX MATCH "^([^=]*)=(.*)$" pair "${line}")
  if("${CMAKE_MATCH_2}" STREQUAL "(version)")
    file(READ "${root}/${CMAKE_MATCH_1}" unpacked_text)
    string(FIND "${top}" "secret-askpass-${VERSION}-" named_at)
    if(NOT named_at EQUAL 0 OR NOT unpacked_text STREQUAL version_text)
      message(FATAL_ERROR "${archive_name}: ${CMAKE_MATCH_1} says\n${unpacked_text}not\n${version_text}")
    endif()
  elseif(NOT "${CMAKE_MATCH_2}" STREQUAL "")
    expect_same("${CMAKE_MATCH_1}" "${SOURCE_DIR}/${CMAKE_MATCH_2}")
  elseif(DEFINED BUILT_PROGRAM)
    expect_same("${CMAKE_MATCH_1}" "${BUILT_PROGRAM}")
  endif()
endforeach()

# The program alone says the same, each line a string of its own bytes as
# `strings -a` finds them, stripped as it is shipped.  (Only strings that
# may be such lines: a "[" in another would join the list's items.)
file(STRINGS "${root}/${program}" program_strings REGEX "^(secret-askpass|commit|built) ")
foreach(line IN LISTS version_lines)
  if(NOT line IN_LIST program_strings)
    message(FATAL_ERROR "${archive_name}: ${program} doesn't say '${line}' in its own bytes")
  endif()
endforeach()

# The README's links lead to files unpacked beside it: links to the source
# tree's other files would be dead here.
foreach(line IN LISTS layout)
  if(line MATCHES "^(([^=]*/)?)README\\.md=")
    set(readme_entry "${CMAKE_MATCH_1}README.md")
    set(readme_dir "${root}/${CMAKE_MATCH_1}")
    file(READ "${root}/${readme_entry}" readme)
    string(REGEX MATCHALL "\\]\\([^)#:]+[)#]" links "${readme}")
    # Without the brackets, which would hide the list's separators.
    string(REPLACE "](" "" links "${links}")
    foreach(link IN LISTS links)
      string(REGEX REPLACE ".$" "" link "${link}")
      if(NOT EXISTS "${readme_dir}${link}")
        message(FATAL_ERROR "${archive_name}: ${readme_entry} links to ${link}, which isn't beside it")
      endif()
    endforeach()
  endif()
endforeach()

if(program MATCHES "\\.exe$")
  return()
endif()

# Runs the unpacked program from another directory, as a client would, and
# compares what it does with what it should do.
separate_arguments(emulator UNIX_COMMAND "${EMULATOR}")
function(expect_run want_status want_out)
  execute_process(COMMAND "${CMAKE_COMMAND}" -E env LC_ALL=C.UTF-8 ${emulator} "${root}/${program}" "Enter passphrase:"
                  WORKING_DIRECTORY "${WORK_DIR}"
                  RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(NOT status STREQUAL want_status OR NOT out STREQUAL want_out OR NOT err STREQUAL "")
    message(FATAL_ERROR "${archive_name}: the unpacked program exited with '${status}' (not ${want_status}), "
                        "wrote '${out}' (not '${want_out}') and '${err}' to standard error")
  endif()
endfunction()

get_filename_component(program_dir "${root}/${program}" DIRECTORY)
expect_run(1 "")
file(WRITE "${program_dir}/ssh_askpass.secret" "päss wörd €\r\n")
expect_run(0 "päss wörd €\n")
