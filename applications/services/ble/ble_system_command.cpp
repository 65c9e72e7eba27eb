// The system commands' table, indexed by BleSystemCommand.
#include "ble_internal.h"

// Defined in ble_system_command_917.cpp; each one decides by itself whether to answer.
bool ble_system_command_init(BleIntercomFrameGeneric* frame, void* context);
bool ble_system_command_deinit(BleIntercomFrameGeneric* frame, void* context);
bool ble_system_command_enable(BleIntercomFrameGeneric* frame, void* context);
bool ble_system_command_disable(BleIntercomFrameGeneric* frame, void* context);
bool ble_system_command_get_status(BleIntercomFrameGeneric* frame, void* context);
bool ble_system_command_forget_pairing(BleIntercomFrameGeneric* frame, void* context);
bool ble_system_command_set_device_name(BleIntercomFrameGeneric* frame, void* context);

namespace {

// The host's answers to what the device sent need nothing further.
bool response_accepted(BleIntercomFrameGeneric*, void*) { return true; }

}  // namespace

// Row i serves command number i, so the order must follow BleSystemCommand. A null handler makes
// the engine answer a request with result 0 and ignore a response. SetStatus, which only the
// device sends, takes neither, and a host answer to Deinit is ignored.
const BleCommandItem ble_commands[BleCommandCount] = {
    {nullptr, nullptr},                                               // Unknown
    {ble_system_command_init, response_accepted},                     // Init
    {ble_system_command_deinit, nullptr},                             // Deinit
    {ble_system_command_enable, response_accepted},                   // Enable
    {ble_system_command_disable, response_accepted},                  // Disable
    {ble_system_command_get_status, response_accepted},               // GetStatus
    {nullptr, nullptr},                                               // SetStatus
    {ble_system_command_forget_pairing, response_accepted},           // ForgetPairing
    {ble_system_command_set_device_name, response_accepted},          // SetDeviceName
};
