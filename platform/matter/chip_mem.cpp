#include <lib/support/CHIPMem.h>

#include <cstdlib>

namespace chip {
namespace Platform {

// The firmware heap needs no set-up of the stack's own.
CHIP_ERROR MemoryInit(void*, size_t) { return CHIP_NO_ERROR; }
void* MemoryAlloc(size_t size) { return std::malloc(size); }
void* MemoryCalloc(size_t count, size_t size) { return std::calloc(count, size); }
void MemoryFree(void* p) { std::free(p); }

}  // namespace Platform
}  // namespace chip
