# Checks that a Linux program runs on old C libraries: the symbol versions
# it needs go no higher than OLDEST_GLIBC, and everything that the loader
# loads for it (and for the programs in ALSO_RUN) under the emulator lies in
# ROOT.  QEMU takes what it doesn't find in ROOT from the build machine
# without a word, so a missing file there would test the wrong C library.
#
#   cmake -D PROGRAM=<program> -D READELF=<readelf> -D OLDEST_GLIBC=<x.y>
#         -D "EMULATOR=<command> <argument>..." -D ROOT=<root> [-D "ALSO_RUN=<program>..."]
#         -P check_glibc.cmake
cmake_minimum_required(VERSION 3.25)

execute_process(COMMAND "${READELF}" --version-info --wide "${PROGRAM}" OUTPUT_VARIABLE versions
                COMMAND_ERROR_IS_FATAL ANY)
string(REGEX MATCHALL "Name: GLIBC_[0-9.]+" needed "${versions}")
list(TRANSFORM needed REPLACE "Name: GLIBC_" "")
if(NOT needed)
  message(FATAL_ERROR "${PROGRAM}: names no GLIBC symbol version; is it a dynamically linked Linux program?")
endif()
list(SORT needed COMPARE NATURAL ORDER DESCENDING)
list(GET needed 0 newest)
if(newest VERSION_GREATER OLDEST_GLIBC)
  list(JOIN needed ", " needed)
  message(FATAL_ERROR "${PROGRAM} needs GLIBC_${newest}, newer than ${OLDEST_GLIBC} (all: ${needed})")
endif()
message(STATUS "${PROGRAM}: needs GLIBC_${newest} at most")

separate_arguments(emulator UNIX_COMMAND "${EMULATOR}")
foreach(program IN ITEMS "${PROGRAM}" ${ALSO_RUN})
  # The loader's list of what it loads, with each file's path in the root.
  execute_process(COMMAND ${emulator} -E LD_TRACE_LOADED_OBJECTS=1 "${program}"
                  OUTPUT_VARIABLE loaded RESULT_VARIABLE status ERROR_VARIABLE errors)
  string(REGEX MATCHALL "(^|[ \t])/[^ \t\n]+" paths "${loaded}")
  list(TRANSFORM paths STRIP)
  if(NOT status EQUAL 0 OR NOT paths)
    message(FATAL_ERROR "${program}: the loader in ${ROOT} lists nothing it loads (${status}): ${errors}${loaded}")
  endif()
  foreach(path IN LISTS paths)
    if(NOT EXISTS "${ROOT}${path}")
      message(FATAL_ERROR "${program}: loads ${path}, which ${ROOT} lacks, so the emulator takes the host's")
    endif()
  endforeach()
  list(JOIN paths ", " paths)
  message(STATUS "${program}: loads ${paths}, each from ${ROOT}")
endforeach()
