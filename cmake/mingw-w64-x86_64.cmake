# Cross-builds 64-bit Windows executables on Linux with MinGW-w64 (Debian's
# g++-mingw-w64-x86-64-posix: the posix thread model, which std::thread and
# std::mutex need).
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(mingw_triple x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${mingw_triple}-gcc-posix)
set(CMAKE_CXX_COMPILER ${mingw_triple}-g++-posix)

set(CMAKE_FIND_ROOT_PATH /usr/${mingw_triple})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# Every executable carries its runtime: nothing needs a DLL beside it.
set(CMAKE_EXE_LINKER_FLAGS_INIT -static)

# The version resource.  windres preprocesses with x86_64-w64-mingw32-gcc,
# a name that Debian's alternatives give, which the pinned roots, unpacked
# without running any package's scripts, lack; given another, it passes
# none of its usual arguments.
set(CMAKE_RC_COMPILER ${mingw_triple}-windres)
set(CMAKE_RC_FLAGS_INIT "--preprocessor=${CMAKE_C_COMPILER} --preprocessor-arg=-E --preprocessor-arg=-xc \
--preprocessor-arg=-DRC_INVOKED")
