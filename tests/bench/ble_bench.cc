// The BLE service's throughput to a phone: the host's library on channel Ble keeps one 237-byte
// value of the HM10 UART's transmit characteristic in flight (the next as soon as the device
// acknowledged one), the simulated phone, bonded and subscribed to notifications, counts what it
// receives. One machine per process (scripts/bench runs each benchmark on its own).
//
// ble_uart_ratio = value bytes the phone received per virtual second / the air's limit, where the
// limit follows the model's air (targets/sim/nwp/ble_link.h) for the link as the phone reports
// it (PHY, data length DL, connection interval I, encryption):
//   air(n)  = (preamble + 4 + 2 + n + (4 if encrypted and n > 0) + 3) bytes x (8 us on 1M, 4 us on 2M)
//   pair    = air(0) + 150 us + air(DL) + 150 us     (the phone's empty PDU, our full one)
//   limit   = floor(I / pair) x (DL - 7) / I          (7: L2CAP header 4, notification header 3)
#include <benchmark/benchmark.h>

#include <wire/ble.h>

#include <algorithm>
#include <cstdint>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "device.h"
#include "firmware_fixture.h"
#include "host/ble_client.h"
#include "sim/host_peer.h"
#include "sim/machine.h"
#include "sim/nwp.h"
#include "sim/nwp_control.h"
#include "sim/nwp_world.h"

namespace {

using json = nlohmann::json;
using talovar_test::Boot;
using talovar_test::BootStage;

constexpr uint64_t kWarmUp = sim::kSec;
constexpr uint64_t kMeasured = 10 * sim::kSec;
constexpr const char* kHm10Tx = "0000FFE1-0000-1000-8000-00805F9B34FB";

json phone(sim::Machine& machine, json command, bool wait) {
  command["cmd"] = "phone";
  json state = sim::nwp::phone_command(command);
  for (int i = 0; wait && i < 200; ++i) {
    machine.run_for(100 * sim::kMs);
    state = sim::nwp::phone_command({{"cmd", "phone"}, {"action", "state"}});
    if (!state.value("busy", false) && !state.value("pairing", false) && !state.value("connecting", false)) break;
  }
  return state;
}

double air_us(double payload, int phy, bool encrypted) {
  const double bytes = (phy == 2 ? 2 : 1) + 4 + 2 + payload + (encrypted && payload > 0 ? 4 : 0) + 3;
  return bytes * (phy == 2 ? 4.0 : 8.0);
}

void ble_uart_ratio(benchmark::State& state) {
  sim::Machine& machine = Boot<BootStage::Firmware>({});
  sim::HostPeer peer;
  peer.record_frames(false);
  static talovar::host::BleClient* host = nullptr;
  static const std::vector<uint8_t> value(BleUartValueSizeMax, 'u');
  static bool streaming = false;
  talovar::host::BleClient client([&peer](std::span<const uint8_t> m) {
    peer.send(IntercomChannelIdBle, std::vector<uint8_t>(m.begin(), m.end()));
    return true;
  });
  host = &client;
  client.set_service_handler([](uint16_t, uint8_t command, bool) {
    if (streaming && command == BleServiceCommandUpdate) host->update(BleServiceIndexHm10Uart, BleHm10UartTx, value);
  });
  peer.open_channel(IntercomChannelIdBle, [](std::span<const uint8_t> m) { host->receive(m); });
  peer.attach();
  machine.run_for(sim::kSec);
  client.system(BleCommandInit);
  machine.run_for(100 * sim::kMs);
  const std::vector<std::vector<uint8_t>> values[BleServiceIndexCount] = {
      {{'S'}, {'1'}, {'1'}}, {{100}, {0, 0, 0}}, {{0}, {0}, {0, 0, 0, 0}}, {{0}, {0}}, {{0, 0, 0, 0}}};
  for (uint16_t s = 0; s < BleServiceIndexCount; ++s) {
    client.init_service(s, values[s]);
    machine.run_for(100 * sim::kMs);
  }
  client.system(BleCommandEnable);
  machine.run_for(100 * sim::kMs);
  phone(machine, {{"action", "connect"}}, true);
  phone(machine, {{"action", "pair"}}, true);
  const json link = phone(machine, {{"action", "subscribe"}, {"uuid", kHm10Tx}, {"mode", "notify"}}, true);
  if (!link.value("bonded", false)) {
    state.SkipWithError(("the phone did not bond: " + link.dump()).c_str());
    return;
  }
  machine.run_for(sim::kSec);  // the PHY and data length settle
  streaming = true;
  client.update(BleServiceIndexHm10Uart, BleHm10UartTx, value);
  machine.run_for(kWarmUp);
  auto received = [] {
    const json r = sim::nwp::phone_command({{"cmd", "phone"}, {"action", "received"}, {"uuid", kHm10Tx}});
    return r.value("hex", std::string()).size() / 2;
  };
  const size_t before = received();
  for (auto _ : state) machine.run_for(kMeasured);
  const size_t after = received();
  streaming = false;
  const json now = phone(machine, {{"action", "state"}}, false);
  const int phy = now.value("phy", std::string("1M")) == "2M" ? 2 : 1;
  const double data_length = now.value("data_length", 27);
  const double interval_us = now.value("connection_interval_us", 30000);
  const bool encrypted = now.value("encrypted", false);
  const double pair_us = air_us(0, phy, encrypted) + 150 + air_us(data_length, phy, encrypted) + 150;
  const double pairs = std::max(1.0, static_cast<double>(static_cast<uint64_t>(interval_us / pair_us)));
  const double limit = pairs * (data_length - 7) / (interval_us / 1e6);
  const double seconds = static_cast<double>(kMeasured) / sim::kSec;
  const double bytes_per_second = static_cast<double>(after - before) / seconds;
  state.counters["phone_Bps"] = bytes_per_second;
  state.counters["air_limit_Bps"] = limit;
  state.counters["ble_uart_ratio"] = bytes_per_second / limit;
}

BENCHMARK(ble_uart_ratio)->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace

BENCHMARK_MAIN();
