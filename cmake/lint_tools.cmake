# clang-format and clang-tidy are pinned to one clang release: each release
# formats some code differently from the last and brings checks of its own,
# so code clean under one is not clean under another.  The release is
# Debian 12's.  With another one found, or none, the clang lint is left out
# and a test that says so is skipped in its place; the manual's lint runs
# anyway.
#
# Sets CLANG_FORMAT and CLANG_TIDY, and SECRET_ASKPASS_CLANG_LINT to whether
# they are the pinned release.
set(SECRET_ASKPASS_LINT_CLANG_VERSION 14)

# Finds TOOL, the pinned release's by its versioned name first, and appends
# to `wrong_releases` what it found when that is not the pinned release.
macro(find_pinned_clang_tool variable tool)
  find_program(${variable} NAMES ${tool}-${SECRET_ASKPASS_LINT_CLANG_VERSION} ${tool})
  if(NOT ${variable})
    list(APPEND wrong_releases "no ${tool}")
  else()
    execute_process(COMMAND ${${variable}} --version OUTPUT_VARIABLE version_text ERROR_QUIET)
    if(NOT version_text MATCHES "version ([0-9]+)\\.")
      list(APPEND wrong_releases "${tool} of unknown version")
    elseif(NOT CMAKE_MATCH_1 EQUAL SECRET_ASKPASS_LINT_CLANG_VERSION)
      list(APPEND wrong_releases "${tool} ${CMAKE_MATCH_1}")
    endif()
  endif()
endmacro()

set(SECRET_ASKPASS_CLANG_LINT OFF)
if(SECRET_ASKPASS_LINT)
  set(wrong_releases)
  find_pinned_clang_tool(CLANG_FORMAT clang-format)
  find_pinned_clang_tool(CLANG_TIDY clang-tidy)
  if(wrong_releases)
    list(JOIN wrong_releases " and " found)
    set(pinned ${SECRET_ASKPASS_LINT_CLANG_VERSION})
    string(CONCAT reason "clang lint skipped: found ${found}, but the lint is pinned to clang ${pinned} "
           "(clang-format-${pinned} and clang-tidy-${pinned}, as on Debian 12)")
    message(WARNING "${reason}")
    add_test(NAME lint.clang COMMAND ${CMAKE_COMMAND} -E echo "${reason}")
    set_tests_properties(lint.clang PROPERTIES LABELS lint SKIP_REGULAR_EXPRESSION "clang lint skipped")
  else()
    set(SECRET_ASKPASS_CLANG_LINT ON)
  endif()
endif()
