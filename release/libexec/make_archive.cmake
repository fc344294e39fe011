# CPack's External generator runs this to make the release archive from the
# staged install tree, byte for byte the same wherever and whenever it is
# built from the same commit: every time is SOURCE_DATE_EPOCH (the commit's
# time), every owner and group 0, every mode fixed, the entries in name
# order.  A .tar.gz by GNU tar and gzip, or a .zip for Windows by
# make_zip.py.
cmake_minimum_required(VERSION 3.25)

set(top ${CPACK_PACKAGE_FILE_NAME})
set(epoch ${CPACK_SECRET_ASKPASS_SOURCE_DATE_EPOCH})
set(work ${CPACK_TOPLEVEL_DIRECTORY}/archive)
set(archive ${CPACK_PACKAGE_DIRECTORY}/${top}.${CPACK_SECRET_ASKPASS_ARCHIVE_EXTENSION})

file(REMOVE_RECURSE ${work})
file(MAKE_DIRECTORY ${work})
file(COPY ${CPACK_TEMPORARY_DIRECTORY}/ DESTINATION ${work}/${top})
file(GLOB_RECURSE files LIST_DIRECTORIES false RELATIVE ${work} ${work}/${top}/*)
list(SORT files)

if(CPACK_SECRET_ASKPASS_ARCHIVE_EXTENSION STREQUAL "zip")
  # Not `cmake -E tar`, whose zip entries keep each file's access and change
  # times.
  find_program(PYTHON3 python3 REQUIRED)
  execute_process(COMMAND ${PYTHON3} ${CMAKE_CURRENT_LIST_DIR}/make_zip.py ${archive} ${epoch} ${work} ${files}
                  COMMAND_ERROR_IS_FATAL ANY)
else()
  execute_process(COMMAND tar --create --format=gnu --sort=name --mtime=@${epoch} --owner=0 --group=0
                          --numeric-owner --mode=u=rwX,go=rX --file=- ${top}
                  COMMAND gzip --best --no-name
                  WORKING_DIRECTORY ${work} OUTPUT_FILE ${archive} COMMAND_ERROR_IS_FATAL ANY)
endif()
set(CPACK_EXTERNAL_BUILT_PACKAGES ${archive})
