# The x86-64 Linux release: see debian-11-root.cmake.
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(debian_architecture amd64)
set(debian_triple x86_64-linux-gnu)
include(${CMAKE_CURRENT_LIST_DIR}/debian-11-root.cmake)
