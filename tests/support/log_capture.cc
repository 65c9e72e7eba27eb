// The captured log's buffer and the log port's capture. No firmware code is referenced here:
// kernel tests link it without the firmware image.
#include <cstddef>
#include <cstdint>
#include <mutex>

#include "firmware_test.h"
#include "sim/machine.h"

namespace {

std::mutex capture_mutex;
std::string& capture_buffer() {
  static std::string buffer;
  return buffer;
}

}  // namespace

void talovar_test_log_append(const uint8_t* data, size_t size) {
  std::lock_guard lock(capture_mutex);
  capture_buffer().append(reinterpret_cast<const char*>(data), size);
}

void talovar_test_log_port_capture_start(void) {
  sim::Machine::instance().set_log_sink(talovar_test_log_append);
}

std::string talovar_test_log_captured(void) {
  std::lock_guard lock(capture_mutex);
  return capture_buffer();
}

void talovar_test_log_capture_clear(void) {
  std::lock_guard lock(capture_mutex);
  capture_buffer().clear();
}
