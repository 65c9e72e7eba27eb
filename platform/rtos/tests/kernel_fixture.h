// Test fixture for the kernel on the simulated machine, without the firmware.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "rtos/freertos.h"
#include "sim/machine.h"

namespace kernel_test {

// Creates a task running `body`; the task deletes itself when the body returns.
TaskHandle_t spawn(const char* name, UBaseType_t priority, std::function<void()> body);

// Boots the machine with `setup` run before the scheduler starts.
sim::Machine& boot(std::function<void()> setup, const sim::MachineOptions& options = {});

// Ordered record of what the test's tasks did.
std::vector<std::string>& events();
void note(const std::string& what);
// "name@tick": what happened and when.
void note_at(const std::string& what);

}  // namespace kernel_test
