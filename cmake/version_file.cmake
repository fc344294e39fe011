# Writes the file installed beside the documentation that names the version
# and the commit, since the program takes no options and unpacking drops
# the directory that carries the name.  Run at every build, so that a
# build after a new commit says so; the file changes only when what it
# says does.
#
#   cmake -D SOURCE_DIR=<source tree> -D PROJECT_VERSION=<project()'s> -D OUTPUT=<file>
#         [-D VERSION=<misc/version's> -D COMMIT=<full hash>]
#         -P version_file.cmake
#
# VERSION and COMMIT come from ./package, whose builds run where no git
# does; otherwise misc/version and git tell them.  Without git, or
# outside a clone, the commit is unknown, and the version says so.
cmake_minimum_required(VERSION 3.25)

if(NOT VERSION)
  execute_process(COMMAND "${SOURCE_DIR}/misc/version" RESULT_VARIABLE status OUTPUT_VARIABLE VERSION
                  ERROR_VARIABLE error OUTPUT_STRIP_TRAILING_WHITESPACE)
  if(status EQUAL 0)
    execute_process(COMMAND git rev-parse --verify HEAD WORKING_DIRECTORY "${SOURCE_DIR}" OUTPUT_VARIABLE COMMIT
                    OUTPUT_STRIP_TRAILING_WHITESPACE COMMAND_ERROR_IS_FATAL ANY)
  else()
    # A source tree with no git says nothing worth a warning.
    execute_process(COMMAND git rev-parse --is-inside-work-tree WORKING_DIRECTORY "${SOURCE_DIR}"
                    RESULT_VARIABLE in_git OUTPUT_QUIET ERROR_QUIET)
    set(VERSION "${PROJECT_VERSION}~unknown")
    set(COMMIT)
    if(in_git EQUAL 0)
      string(STRIP "${error}" error)
      message(WARNING "The version file names no version: ${error}")
      execute_process(COMMAND git rev-parse --verify HEAD WORKING_DIRECTORY "${SOURCE_DIR}" OUTPUT_VARIABLE COMMIT
                      OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
    endif()
  endif()
endif()

if(COMMIT MATCHES "^[0-9a-f]+$" AND VERSION MATCHES "\\.dirty$")
  set(commit_line "commit ${COMMIT}, with uncommitted changes")
elseif(COMMIT MATCHES "^[0-9a-f]+$")
  set(commit_line "commit ${COMMIT}")
else()
  set(commit_line "commit unknown: built without git")
endif()
file(WRITE "${OUTPUT}.new" "secret-askpass ${VERSION}\n${commit_line}\n")
file(COPY_FILE "${OUTPUT}.new" "${OUTPUT}" ONLY_IF_DIFFERENT)
file(REMOVE "${OUTPUT}.new")
