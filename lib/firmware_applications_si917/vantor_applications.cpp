// The service, hook and built-in command tables. A row is one line; a module adds its row when
// it joins the build. Order matters: services start and hooks run in table order.
#include "vantor/vantor_applications.h"

#include <initializer_list>

#include "ble/ble.h"
#include "cli_commands_common/cli_commands.h"
#include "cli_intercom/cli_intercom.h"
#include "cli_si917/cli_commands.h"
#include "crash/crash_cli.h"
#include "crypto/crypto.h"
#include "crypto_backup/crypto_backup_server.h"
#include "input/input.h"
#include "intercom/intercom.h"
#include "network/netstat_cli.h"
#include "network/network.h"
#include "nvm/nvm.h"
#include "nvm/nvm_test_cli.h"
#include "sl_info/sl_info.h"
#include "startup_dfu_hook/startup_dfu_hook.h"
#include "status_lights/status_lights.h"
#include "supervisor/supervisor.h"
#include "tls_crypto/tls_crypto.h"
#include "wifi/wifi.h"

namespace {

// Rows: {entry, "ThreadName", "appid", stack bytes}. Start order: cli_intercom, intercom, input,
// tls_crypto, supervisor, wifi, status_lights, ble, matter.
constexpr std::initializer_list<VantorInternalApplication> kServices = {
    {cli_intercom_srv, "CliIntercomSrv", "cli_intercom", 2048},
    {intercom_srv, "IntercomSrv", "intercom", 2048},
    {input_srv, "InputSrv", "input", 1024},
    {tls_crypto_srv, "TlsCryptoSrv", "tls_crypto", 1024},
    {supervisor_srv, "Supervisor", "supervisor", 2048},
    {wifi_srv, "WifiSrv", "wifi", 4096},
    {status_lights_srv, "StatusLightsSrv", "status_lights", 1024},
    {ble_srv, "BleSrv", "ble", 4096},
};

// Rows: {hook, stack bytes}. Run order: cli, startup_dfu_hook, network, crypto_backup_server,
// nvm, sl_info.
constexpr std::initializer_list<VantorInternalOnStartHook> kOnSystemStart = {
    {cli_on_system_start, 512},
    {startup_dfu_hook_on_system_start, 1024},
    {network_on_system_start, 512},
    {crypto_backup_server_init, 1024},
    {nvm_on_system_start, 2560},
    {sl_info_on_system_start, 1024},
};

// Rows: {command, "name", stack bytes, flags}.
constexpr std::initializer_list<VantorInternalCommandApplication> kCliCommands = {
    {crypto_command, "crypto", 4096, CliCommandFlagDefault},
    {netstat_cli_command, "netstat", 2048, CliCommandFlagDefault},
    {cli_command_echo, "echo", 2048, CliCommandFlagDefault},
    {nvm_test_cli_command, "nvm_test", 2048, CliCommandFlagDefault},
    {cli_command_log, "log", 2048, CliCommandFlagDefault},
    {cli_command_free, "free", 2048, CliCommandFlagDefault},
    {cli_command_uptime, "uptime", 2048, CliCommandFlagDefault},
    {cli_command_free_blocks, "free_blocks", 2048, CliCommandFlagDefault},
    {cli_command_top, "top", 2048, CliCommandFlagDefault},
    {crash_cli_command, "crash", 2048, CliCommandFlagDefault},
};

}  // namespace

extern "C" {

const VantorInternalApplication* const VANTOR_SERVICES = kServices.begin();
const size_t VANTOR_SERVICES_COUNT = kServices.size();

const VantorInternalOnStartHook* const VANTOR_ON_SYSTEM_START = kOnSystemStart.begin();
const size_t VANTOR_ON_SYSTEM_START_COUNT = kOnSystemStart.size();

const VantorInternalCommandApplication* const VANTOR_CLI_COMMANDS = kCliCommands.begin();
const size_t VANTOR_CLI_COMMANDS_COUNT = kCliCommands.size();

}  // extern "C"
