# add_clang_tidy_test(SOURCE [ARGUMENT...]): clang-tidy on SOURCE, with this
# build's compile commands and any further ARGUMENTs, as a test labelled
# lint named after the file, so that CTest runs such checks side by side.
# Nothing when the clang lint is left out (cmake/lint_tools.cmake).
function(add_clang_tidy_test source)
  if(NOT SECRET_ASKPASS_CLANG_LINT)
    return()
  endif()
  get_filename_component(name ${source} NAME_WE)
  add_test(NAME lint.clang-tidy.${name} COMMAND ${CLANG_TIDY} -p ${PROJECT_BINARY_DIR} --quiet ${ARGN} ${source})
  set_tests_properties(lint.clang-tidy.${name} PROPERTIES LABELS lint)
endfunction()
