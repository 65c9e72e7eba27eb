#pragma once
// Error codes of the stack's device layer (its part 2 of the stack's own range).
#include "lib/core/CHIPError.h"

// A configuration value (an object number of the configuration store) that is not there, or a
// number that is not a configuration key.
#define CHIP_DEVICE_ERROR_CONFIG_NOT_FOUND CHIP_CORE_ERROR(0x201)
