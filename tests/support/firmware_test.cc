#include "firmware_test.h"

#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <mutex>

#include "quor/core/quor_log.h"
#include "quor/core/quor_thread.h"
#include "quor/quor.h"
#include "sim/machine.h"

namespace {

std::mutex capture_mutex;
std::string& capture_buffer() {
  static std::string buffer;
  return buffer;
}

void append_to_capture(const uint8_t* data, size_t size) {
  std::lock_guard lock(capture_mutex);
  capture_buffer().append(reinterpret_cast<const char*>(data), size);
}

void capture_handler(const uint8_t* data, size_t size, void* /*context*/) {
  append_to_capture(data, size);
}

void stderr_handler(const uint8_t* data, size_t size, void* /*context*/) {
  while (size > 0) {
    const ssize_t written = ::write(STDERR_FILENO, data, size);
    if (written <= 0) return;
    data += written;
    size -= static_cast<size_t>(written);
  }
}

std::function<void()>& thread_body() {
  static std::function<void()> body;
  return body;
}

int32_t run_thread_body(void* /*context*/) {
  talovar_test_log_capture_start();
  thread_body()();
  return 0;
}

}  // namespace

void talovar_test_log_to_stderr(void) { quor_log_add_handler(QuorLogHandler{stderr_handler, nullptr}); }

void talovar_test_log_capture_start(void) {
  quor_log_add_handler(QuorLogHandler{capture_handler, nullptr});
}

void talovar_test_log_port_capture_start(void) {
  sim::Machine::instance().set_log_sink(append_to_capture);
}

std::string talovar_test_log_captured(void) {
  std::lock_guard lock(capture_mutex);
  return capture_buffer();
}

void talovar_test_log_capture_clear(void) {
  std::lock_guard lock(capture_mutex);
  capture_buffer().clear();
}

void talovar_test_boot_thread(const char* name, std::function<void()> body) {
  thread_body() = std::move(body);
  std::string thread_name = name;
  sim::Machine::instance().boot([thread_name] {
    quor_init();
    QuorThread* thread = quor_thread_alloc_ex(thread_name.c_str(), 4096, run_thread_body, nullptr);
    quor_thread_start(thread);
    quor_run();
  });
}
