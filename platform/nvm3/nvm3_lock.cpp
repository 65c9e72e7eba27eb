// Default lock hooks: a store used by one thread needs none. The firmware's storage service
// defines the real ones, which take its mutex; the image's pre-link keeps these overridable.
#include "nvm3/nvm3.h"

extern "C" {

__attribute__((weak)) void nvm3_lockBegin(void) {}
__attribute__((weak)) void nvm3_lockEnd(void) {}

}  // extern "C"
