# The sim-m32 preset: the host's own compiler (Debian's multilib) producing 32-bit x86 code, so
# pointers, size_t and long are 4 bytes as on the chip's Cortex-M4 and every firmware structure,
# control block and message has the chip's size and layout. Not a cross build: the programs run
# on this machine.
#
# Position-dependent code, as on the chip: 32-bit position-independent code fetches its address
# through helper functions that every object carries in a group of its own, and the linker keeps
# one copy of such a group, which may be the one the firmware image's pre-link has made local.
set(CMAKE_C_FLAGS_INIT "-m32 -fno-pie")
set(CMAKE_CXX_FLAGS_INIT "-m32 -fno-pie")
set(CMAKE_EXE_LINKER_FLAGS_INIT "-m32 -no-pie")
set(CMAKE_SHARED_LINKER_FLAGS_INIT "-m32")
set(CMAKE_MODULE_LINKER_FLAGS_INIT "-m32")
# Libraries are looked for in the 32-bit multiarch folder; the host's 64-bit ones cannot link.
set(CMAKE_LIBRARY_ARCHITECTURE i386-linux-gnu)
