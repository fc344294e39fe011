# The hardening that the program gets on every build, and that anything
# measured against it (bench/minimal.c) gets too, so that the two start the
# same way.  release/tests/archives/check_hardening reads each property back from
# the shipped program.
include_guard(GLOBAL)
include(CheckCXXCompilerFlag)
include(CheckCXXSourceCompiles)
include(CheckPIESupported)

check_pie_supported(LANGUAGES CXX)

# The compiler options this compiler offers, each probed; what it lacks is
# said once at configure time rather than passed and ignored.
# Warnings count: clang takes some options for a target it can't apply them
# to with no more than a warning (-fstack-clash-protection on ARM64).
function(_secret_askpass_offered_options out)
  set(CMAKE_REQUIRED_FLAGS -Werror)
  set(offered)
  foreach(option IN LISTS ARGN)
    string(MAKE_C_IDENTIFIER "hardening${option}" probe)
    check_cxx_compiler_flag(${option} ${probe})
    if(${probe})
      list(APPEND offered ${option})
    else()
      message(STATUS "Hardening: ${CMAKE_CXX_COMPILER_ID} ${CMAKE_CXX_COMPILER_VERSION} does not offer ${option}")
    endif()
  endforeach()
  set(${out} ${offered} PARENT_SCOPE)
endfunction()

# Level 3 checks sizes known only at run time too; the C library's headers
# say whether they offer it with this compiler.
function(_secret_askpass_fortify_level out)
  set(CMAKE_REQUIRED_FLAGS "-O2 -U_FORTIFY_SOURCE -D_FORTIFY_SOURCE=3")
  check_cxx_source_compiles("#include <cstdio>
#if !defined(__USE_FORTIFY_LEVEL) || __USE_FORTIFY_LEVEL < 3
#error no level 3
#endif
int main() { return 0; }" hardening_fortify_level_3)
  if(hardening_fortify_level_3)
    set(${out} 3 PARENT_SCOPE)
  else()
    set(${out} 2 PARENT_SCOPE)
  endif()
endfunction()

if(CMAKE_CXX_COMPILER_ID MATCHES "GNU|Clang")
  _secret_askpass_fortify_level(secret_askpass_fortify_level)
  if(WIN32)
    # Windows programs probe every large stack frame already, and have no
    # ELF notes; GNU ld cannot mark them CET-compatible or CFG-guarded.
    _secret_askpass_offered_options(secret_askpass_hardening_options -fstack-protector-strong)
  else()
    if(CMAKE_SYSTEM_PROCESSOR MATCHES "x86_64|AMD64")
      set(branch_protection -fcf-protection)
    elseif(CMAKE_SYSTEM_PROCESSOR MATCHES "aarch64|arm64")
      set(branch_protection -mbranch-protection=standard)
    endif()
    _secret_askpass_offered_options(secret_askpass_hardening_options -fstack-protector-strong
                                    -fstack-clash-protection ${branch_protection})
  endif()
endif()

# Hardens TARGET, an executable or a library linked into one: stack
# protector, fortified C library calls in optimised builds, and, where the
# platform has them, stack-clash probes, branch-target and return-address
# protection; an executable also gets ASLR (PIE), a read-only relocation
# table bound at start (full RELRO, BIND_NOW) and a non-executable stack.
function(secret_askpass_harden target)
  if(NOT CMAKE_CXX_COMPILER_ID MATCHES "GNU|Clang")
    return()
  endif()
  set_target_properties(${target} PROPERTIES POSITION_INDEPENDENT_CODE ON)
  target_compile_options(${target} PRIVATE ${secret_askpass_hardening_options})
  # Only where the optimiser knows the object sizes; and AddressSanitizer
  # does not intercept the checked variants, so it would check less.
  if(NOT CMAKE_CXX_FLAGS MATCHES "-fsanitize=[^ ]*address")
    # Undefined first: a compiler that defines it by itself would otherwise
    # warn of the redefinition.
    set(optimised $<CONFIG:Release,RelWithDebInfo,MinSizeRel>)
    target_compile_options(${target} PRIVATE
      "$<${optimised}:-U_FORTIFY_SOURCE;-D_FORTIFY_SOURCE=${secret_askpass_fortify_level}>")
  endif()
  get_target_property(type ${target} TYPE)
  if(NOT type STREQUAL "EXECUTABLE")
    if(WIN32)
      # MinGW-w64's stack protector and fortified calls live in libssp,
      # which every program that links this code must link in too.
      target_link_options(${target} INTERFACE ${secret_askpass_hardening_options})
    endif()
    return()
  endif()
  if(WIN32)
    # Newer binutils set these by default, older ones only when asked.  The
    # stack protector's run-time comes in statically with -static.
    target_link_options(${target} PRIVATE -Wl,--dynamicbase,--high-entropy-va,--nxcompat
                        ${secret_askpass_hardening_options})
  else()
    target_link_options(${target} PRIVATE -Wl,-z,relro,-z,now,-z,noexecstack)
  endif()
endfunction()
