# The toolchain of the Linux release programs, included by
# linux-x86_64.cmake and linux-aarch64.cmake once they have set
# CMAKE_SYSTEM_PROCESSOR, debian_architecture and debian_triple: the host's
# clang and binutils, compiling and linking against the C library, C++
# runtime and kernel headers of Debian 11 (release/libexec/make-root), so that
# the programs run on glibc 2.17 or later.  ./package runs it inside the
# Debian 12 toolchain root, whose clang, binutils and QEMU it then finds.
# What they build runs under QEMU's user mode with that root's loader and C
# library.
#
# The root is the debian-11 root of release/data/roots for the
# architecture, which ./package made and holds while it builds, and names
# in SECRET_ASKPASS_ROOT_DEBIAN_11_ARCH (`release/libexec/roots --paths`
# names it for a build of roots made earlier); the configure needs no lock
# of its own.
set(CMAKE_SYSTEM_NAME Linux)

string(TOUPPER "SECRET_ASKPASS_ROOT_DEBIAN_11_${debian_architecture}" debian_root_variable)
set(debian_root "$ENV{${debian_root_variable}}")
if(NOT EXISTS "${debian_root}/.pinned")
  message(FATAL_ERROR "${debian_root_variable}: '${debian_root}' is no Debian 11 root to build the "
                      "${CMAKE_SYSTEM_PROCESSOR} release against; ./package makes it and names it there")
endif()

set(CMAKE_SYSROOT ${debian_root})
set(CMAKE_C_COMPILER clang)
set(CMAKE_CXX_COMPILER clang++)
set(CMAKE_C_COMPILER_TARGET ${debian_triple})
set(CMAKE_CXX_COMPILER_TARGET ${debian_triple})
# Where the root lies must not reach the binaries, as the build path must
# not.
set(CMAKE_C_FLAGS_INIT "-ffile-prefix-map=${debian_root}/=/")
set(CMAKE_CXX_FLAGS_INIT "-ffile-prefix-map=${debian_root}/=/")
# No program loads the root's libstdc++ or libgcc_s: QEMU would take the
# build machine's copy of a library it doesn't find in the root, silently,
# and that one needs a newer C library.  Nor does it load a library it
# doesn't use, such as the libm that clang++ always names: each one loaded
# costs every start, and every symbol lookup.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static-libgcc -Wl,--as-needed")
set(CMAKE_CXX_STANDARD_LIBRARIES "-static-libstdc++")
# clang links with the binutils named by the triple; strip them with the
# same.
find_program(CMAKE_STRIP ${debian_triple}-strip REQUIRED)
# And read them back, in the archives' checks, with the same.
find_program(CMAKE_OBJDUMP ${debian_triple}-objdump REQUIRED)
find_program(CMAKE_READELF ${debian_triple}-readelf REQUIRED)

set(CMAKE_FIND_ROOT_PATH ${debian_root})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# By its full path, as tests run it with no PATH of their own.
# The toolchain root has QEMU's static build.
find_program(QEMU_${CMAKE_SYSTEM_PROCESSOR} NAMES qemu-${CMAKE_SYSTEM_PROCESSOR} qemu-${CMAKE_SYSTEM_PROCESSOR}-static
             REQUIRED)
set(CMAKE_CROSSCOMPILING_EMULATOR ${QEMU_${CMAKE_SYSTEM_PROCESSOR}} -L ${debian_root})
