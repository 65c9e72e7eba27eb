// Building a frame for the wire, and dumping one to the log.
#include <string.h>

#include "intercom_internal.h"
#include "quor/core/quor_check.h"
#include "quor/core/quor_log.h"
#include "quor/core/quor_string.h"

namespace {

constexpr size_t kDumpBytesPerLine = 32;

}  // namespace

extern "C" {

size_t intercom_build_frame(IntercomFrame* frame, uint8_t channel_id, const void* data,
                            size_t size) {
  quor_check(frame != nullptr);
  const size_t placed = size < size_t{IntercomFrameDataSizeMax} ? size : size_t{IntercomFrameDataSizeMax};
  quor_check(placed == 0 || data != nullptr);
  frame->channel_id = channel_id;
  frame->data_size = static_cast<uint16_t>(placed);
  if (placed > 0) memcpy(frame->data, data, placed);
  frame->check = intercom_frame_compute_check(frame);
  return placed;
}

void intercom_dump_frame(const IntercomFrame* frame) {
  quor_check(frame != nullptr);
  QuorString* text = quor_string_alloc();
  quor_string_printf(text, "chan : %hhu\r\nsize : %hu\r\ndata : \r\n", frame->channel_id,
                     static_cast<uint16_t>(frame->data_size));
  // Every byte, also those past data_size: a corrupt size says nothing about where data ends.
  for (size_t i = 0; i < IntercomFrameDataSizeMax; ++i) {
    if (i != 0 && i % kDumpBytesPerLine == 0) quor_string_cat_str(text, "\r\n");
    quor_string_cat_printf(text, "%02X ", frame->data[i]);
  }
  quor_string_cat_printf(text, "\r\ncheck: 0x%04X\r\n", static_cast<uint16_t>(frame->check));
  quor_log_puts(quor_string_get_cstr(text));
  quor_string_free(text);
}

}  // extern "C"
