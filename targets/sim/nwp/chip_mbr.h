// The chip's master boot record in the chip's flash (sim::flash::chip(), region "mbr").
#pragma once

#include "sim/nwp_world.h"

namespace sim::nwp {

// Writes the record of `mbr` at kMbrAddress, bypassing the flash's NOR rules (the factory wrote
// it before the device ever ran).
void install_mbr(const Mbr& mbr);

}  // namespace sim::nwp
