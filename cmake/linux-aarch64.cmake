# Cross build for 64-bit ARM Linux (Debian's arm64, a Raspberry Pi 3 or
# later on a 64-bit system), tested under qemu.
set(CMAKE_SYSTEM_PROCESSOR aarch64)
set(T2W_TRIPLE aarch64-linux-gnu)
set(T2W_QEMU qemu-aarch64)
set(T2W_DEBIAN_ARCHITECTURE arm64)
set(T2W_RPM_ARCHITECTURE aarch64)
include(${CMAKE_CURRENT_LIST_DIR}/linux-cross.cmake)
