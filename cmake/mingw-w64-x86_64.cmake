# Cross-builds for 64-bit Windows with Debian's MinGW-w64 (GCC, POSIX
# threads): cmake -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake
#   -DOMF_WINDOWS_DEPS=<folder> [-DOMF_WINDOWS_QT=<folder>]   (make test-windows does this)
# OMF_WINDOWS_DEPS is a prefix with what the build looks for besides
# MinGW's own files: GoogleTest built for Windows, CLI11's headers.
# OMF_WINDOWS_QT is the static Qt for Windows (packaging/windows/build-qt.sh)
# for the window. Tests run under Wine, which CMake and CTest start them with.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(OMF_MINGW x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${OMF_MINGW}-gcc-posix)
set(CMAKE_CXX_COMPILER ${OMF_MINGW}-g++-posix)
set(CMAKE_RC_COMPILER ${OMF_MINGW}-windres)

list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES OMF_WINDOWS_DEPS OMF_WINDOWS_QT)
set(CMAKE_FIND_ROOT_PATH /usr/${OMF_MINGW} ${OMF_WINDOWS_DEPS} ${OMF_WINDOWS_QT})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# Every program is one self-contained .exe: the C and C++ runtimes and
# winpthreads are linked in, so nothing needs MinGW's DLLs.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")

set(CMAKE_CROSSCOMPILING_EMULATOR wine)
