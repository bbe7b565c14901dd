# The part every cross build for another processor's Linux shares, included
# by a toolchain file that names the triple and qemu's user-mode emulator:
#
#   set(T2W_TRIPLE aarch64-linux-gnu)   # Debian's g++-<triple> package
#   set(T2W_QEMU qemu-aarch64)          # from the qemu-user package
#   set(T2W_DEBIAN_ARCHITECTURE arm64)  # the Debian package's Architecture
#   set(T2W_RPM_ARCHITECTURE aarch64)   # the RPM package's
#
# Everything is linked statically, so the test programs and the programs
# they start run under qemu with no libraries for the target installed.
# The Debian packages link against the target's shared libraries instead
# (their presets set the linker flags themselves).
set(CMAKE_SYSTEM_NAME Linux)

set(CMAKE_C_COMPILER ${T2W_TRIPLE}-gcc)
set(CMAKE_CXX_COMPILER ${T2W_TRIPLE}-g++)

set(CMAKE_FIND_ROOT_PATH /usr/${T2W_TRIPLE})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")

# This host runs no foreign program by itself (it has no binfmt handler):
# ctest starts the tests through qemu, and the tests start the programs
# through it too.
set(CMAKE_CROSSCOMPILING_EMULATOR ${T2W_QEMU})
