// Helpers of the kernel's tests: an ordered record of what their tasks did. The tests boot the
// kernel alone with the one firmware fixture (tests/support/firmware_fixture.h, stage Kernel).
#pragma once

#include <string>
#include <vector>

#include "firmware_fixture.h"

namespace kernel_test {

// Ordered record of what the test's tasks did.
std::vector<std::string>& events();
void note(const std::string& what);
// "name@tick": what happened and when.
void note_at(const std::string& what);

}  // namespace kernel_test
