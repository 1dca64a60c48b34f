# Cross build for 64-bit Windows with Debian's MinGW-w64 compilers; CTest runs
# the resulting executables through Wine.
#
# The -posix thread flavour is named explicitly: the default alternative may be
# the win32 flavour, which lacks std::mutex and std::thread that GoogleTest
# uses. The C and C++ runtimes are linked statically into every module, so a
# DLL or test needs nothing beside itself but the system's own DLLs.

set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(QELVIZ_MINGW_PREFIX x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${QELVIZ_MINGW_PREFIX}-gcc-posix)
set(CMAKE_CXX_COMPILER ${QELVIZ_MINGW_PREFIX}-g++-posix)
set(CMAKE_RC_COMPILER ${QELVIZ_MINGW_PREFIX}-windres)

set(CMAKE_FIND_ROOT_PATH /usr/${QELVIZ_MINGW_PREFIX})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

set(QELVIZ_STATIC_RUNTIME "-static -static-libgcc -static-libstdc++")
set(CMAKE_EXE_LINKER_FLAGS_INIT "${QELVIZ_STATIC_RUNTIME}")
set(CMAKE_SHARED_LINKER_FLAGS_INIT "${QELVIZ_STATIC_RUNTIME}")
set(CMAKE_MODULE_LINKER_FLAGS_INIT "${QELVIZ_STATIC_RUNTIME}")
# zlib too goes in statically, so the platform DLL needs no zlib1.dll beside it.
set(ZLIB_USE_STATIC_LIBS ON)

# Wine's environment (prefix, debug channels, DLL overrides) comes from
# tools/ci-windows.sh. CTest runs each executable through tools/wine-run.sh,
# which starts it again when Wine itself failed to start it.
find_program(QELVIZ_WINE NAMES wine wine64 wine-stable REQUIRED)
set(CMAKE_CROSSCOMPILING_EMULATOR ${CMAKE_CURRENT_LIST_DIR}/../tools/wine-run.sh ${QELVIZ_WINE})
