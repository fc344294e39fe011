# The toolchain of the static Linux programs for musl, included by
# linux-x86_64-musl.cmake and linux-aarch64-musl.cmake once they have set
# CMAKE_SYSTEM_PROCESSOR and debian_architecture: clang 14 and binutils of
# the Debian 12 toolchain root, linking a static PIE against musl, the
# kernel's headers and the C++ runtimes that release/libexec/make-musl-runtimes
# builds for them: the musl-runtimes root of release/data/roots for the
# architecture, which ./package makes and holds, and names in
# SECRET_ASKPASS_ROOT_MUSL_RUNTIMES_ARCH (`release/libexec/roots --paths`
# names it for a build of runtimes made earlier); ./package runs it inside
# the toolchain root.
# What it builds needs nothing of the system it runs on but the kernel,
# so tests run it directly on x86-64, and under QEMU's user mode, with no
# root to load from, on ARM64.
set(CMAKE_SYSTEM_NAME Linux)
# The archives' names and the tests tell these programs by it.
set(secret_askpass_c_library musl)

string(TOUPPER "SECRET_ASKPASS_ROOT_MUSL_RUNTIMES_${debian_architecture}" musl_runtimes_variable)
set(musl_runtimes "$ENV{${musl_runtimes_variable}}")
if(NOT EXISTS "${musl_runtimes}/.key")
  message(FATAL_ERROR "${musl_runtimes_variable}: '${musl_runtimes}' holds no musl runtimes to build the "
                      "${CMAKE_SYSTEM_PROCESSOR} program with; ./package makes them and names them there")
endif()

set(CMAKE_SYSROOT ${musl_runtimes}/sysroot)
set(CMAKE_C_COMPILER clang)
set(CMAKE_CXX_COMPILER clang++)
set(CMAKE_C_COMPILER_TARGET ${CMAKE_SYSTEM_PROCESSOR}-linux-musl)
set(CMAKE_CXX_COMPILER_TARGET ${CMAKE_SYSTEM_PROCESSOR}-linux-musl)
# Only what the sysroot holds: clang would otherwise take the start files
# and headers of the GCC it finds on the machine, whatever the sysroot, and
# its own resource directory lacks compiler-rt.  Where the runtimes lie
# must not reach the binaries, as the build path must not.
set(musl_flags "--gcc-toolchain=${CMAKE_SYSROOT} -resource-dir=${musl_runtimes}/resource"
               "-ffile-prefix-map=${musl_runtimes}/=/")
string(JOIN " " musl_flags ${musl_flags})
set(CMAKE_C_FLAGS_INIT "${musl_flags}")
set(CMAKE_CXX_FLAGS_INIT "${musl_flags} -stdlib=libc++")
# A static PIE: ASLR without a loader (plain -static turns PIE off).
# The C++ library and its ABI library are linked by name, in that order,
# before the unwinder and the builtins that clang adds.
set(CMAKE_EXE_LINKER_FLAGS_INIT
    "-static-pie -rtlib=compiler-rt -unwindlib=libunwind -nostdlib++ --ld-path=/usr/bin/${CMAKE_SYSTEM_PROCESSOR}-linux-gnu-ld")
set(CMAKE_CXX_STANDARD_LIBRARIES "-lc++ -lc++abi")
find_program(CMAKE_STRIP ${CMAKE_SYSTEM_PROCESSOR}-linux-gnu-strip REQUIRED)
find_program(CMAKE_OBJDUMP ${CMAKE_SYSTEM_PROCESSOR}-linux-gnu-objdump REQUIRED)
find_program(CMAKE_READELF ${CMAKE_SYSTEM_PROCESSOR}-linux-gnu-readelf REQUIRED)
find_program(CMAKE_AR ${CMAKE_SYSTEM_PROCESSOR}-linux-gnu-ar REQUIRED)
find_program(CMAKE_RANLIB ${CMAKE_SYSTEM_PROCESSOR}-linux-gnu-ranlib REQUIRED)

set(CMAKE_FIND_ROOT_PATH ${CMAKE_SYSROOT})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

if(NOT CMAKE_SYSTEM_PROCESSOR STREQUAL CMAKE_HOST_SYSTEM_PROCESSOR)
  find_program(QEMU_${CMAKE_SYSTEM_PROCESSOR} NAMES qemu-${CMAKE_SYSTEM_PROCESSOR} qemu-${CMAKE_SYSTEM_PROCESSOR}-static
               REQUIRED)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${QEMU_${CMAKE_SYSTEM_PROCESSOR}})
endif()
