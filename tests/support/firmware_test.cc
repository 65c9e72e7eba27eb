/*
 * Registers log handlers that send every firmware log byte either to the host-side capture buffer
 * or, unbuffered, to stderr.
 */
#include "firmware_test.h"

#include <unistd.h>

#include <cstddef>
#include <cstdint>

#include "quor/core/quor_log.h"

namespace {

void capture_handler(const uint8_t* data, size_t size, void* /*context*/) {
  talovar_test_log_append(data, size);
}

void stderr_handler(const uint8_t* data, size_t size, void* /*context*/) {
  while (size > 0) {
    // Write may take only part of the bytes, so the loop resends the rest; it stops on an error or
    // a zero-byte write.
    const ssize_t written = ::write(STDERR_FILENO, data, size);
    if (written <= 0) return;
    data += written;
    size -= static_cast<size_t>(written);
  }
}

}  // namespace

void talovar_test_log_to_stderr(void) { quor_log_add_handler(QuorLogHandler{stderr_handler, nullptr}); }

void talovar_test_log_capture_start(void) {
  quor_log_add_handler(QuorLogHandler{capture_handler, nullptr});
}
