# Cross build for IBM Z Linux (s390x), a big-endian machine: it is built
# only to run the tests under qemu, where every little-endian field of both
# formats has to be read and written byte by byte to come out right.
set(CMAKE_SYSTEM_PROCESSOR s390x)
set(T2W_TRIPLE s390x-linux-gnu)
set(T2W_QEMU qemu-s390x)
set(T2W_DEBIAN_ARCHITECTURE s390x)
set(T2W_RPM_ARCHITECTURE s390x)
include(${CMAKE_CURRENT_LIST_DIR}/linux-cross.cmake)
