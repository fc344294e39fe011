# The static ARM64 Linux program for musl: see musl-runtimes.cmake.
set(CMAKE_SYSTEM_PROCESSOR aarch64)
set(debian_architecture arm64)
include(${CMAKE_CURRENT_LIST_DIR}/musl-runtimes.cmake)
