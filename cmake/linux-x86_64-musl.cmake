# The static x86-64 Linux program for musl: see musl-runtimes.cmake.
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(debian_architecture amd64)
include(${CMAKE_CURRENT_LIST_DIR}/musl-runtimes.cmake)
