// Dispatches system frames to the handlers of the command table.
#include "quor/core/quor_check.h"
#include "quor/core/quor_log.h"
#include "ble_internal.h"

BleCommandEngine* ble_command_engine_alloc(Ble* ble, const BleCommandItem* commands, uint8_t commands_count,
                                           BleCommandEngineExtractFrame extract_frame) {
  quor_check(ble != nullptr && commands != nullptr && extract_frame != nullptr);
  auto* engine = new BleCommandEngine();
  engine->ble = ble;
  engine->commands = commands;
  engine->commands_count = commands_count;
  engine->extract_frame = extract_frame;
  return engine;
}

bool ble_command_engine_run(BleCommandEngine* engine, BleCommandEngineExtractFrameSource source) {
  BleIntercomFrameGeneric* frame = engine->extract_frame(engine->ble, source);
  BleIntercomFrameHeader& header = frame->header;
  if (header.command != BleCommandUnknown && header.command < engine->commands_count) {
    const BleCommandItem& item = engine->commands[header.command];
    if (header.frame_type == BleIntercomFrameTypeRequest && item.request != nullptr) {
      return item.request(frame, engine->ble);
    }
    if (header.frame_type == BleIntercomFrameTypeResponse && item.response != nullptr) {
      return item.response(frame, engine->ble);
    }
  }
  // A frame no row serves (a Request of SetStatus, a Response to Deinit): a request gets its
  // header back with result 0, a response nothing, so two sides never answer each other's
  // answers.
  static WarningLimit limit;
  uint32_t left_out = 0;
  if (warning_limit_allow(&limit, &left_out)) {
    QUOR_LOG_W(BLE_TAG, "Unknown frame: command %u, frame type %u (%lu more left out)",
               static_cast<unsigned>(header.command), static_cast<unsigned>(header.frame_type),
               static_cast<unsigned long>(left_out));
  }
  if (header.frame_type == BleIntercomFrameTypeRequest) {
    header.result = 0;
    header.data_size = 0;
    ble_command_response_process(engine->ble, frame);
  }
  return false;
}
