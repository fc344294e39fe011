# The ARM64 Linux release: see debian-11-root.cmake.
set(CMAKE_SYSTEM_PROCESSOR aarch64)
set(debian_architecture arm64)
set(debian_triple aarch64-linux-gnu)
include(${CMAKE_CURRENT_LIST_DIR}/debian-11-root.cmake)
