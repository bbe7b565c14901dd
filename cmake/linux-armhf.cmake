# Cross build for 32-bit ARM Linux with hardware floating point (Debian's
# armhf, ARMv7; what Raspberry Pi OS 32-bit runs), tested under qemu.
set(CMAKE_SYSTEM_PROCESSOR armv7l)
set(T2W_TRIPLE arm-linux-gnueabihf)
set(T2W_QEMU qemu-arm)
set(T2W_DEBIAN_ARCHITECTURE armhf)
set(T2W_RPM_ARCHITECTURE armv7hl)
include(${CMAKE_CURRENT_LIST_DIR}/linux-cross.cmake)
