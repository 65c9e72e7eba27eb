// The host's end of channel Ble (wire/ble.h): the system commands, and the host as owner of the
// GATT values: it declares each service with its initial values, sends new values, and receives
// the values the phone wrote, each exchange acknowledged with the characteristic's sequence
// number. A protocol core with no I/O of its own.
//
//   BleClient ble([&](auto message) { return session.send(IntercomChannelIdBle, message,
//                                                          timeout) == message.size(); });
//   ble.set_system_handler([](const BleSystemAnswer& a) { ... });
//   ble.set_value_handler([](uint16_t service, uint16_t index, auto value) { ... });
//   session.open_channel(IntercomChannelIdBle, [&](auto m) { ble.receive(m); });
//   ble.system(BleCommandInit);
//   ble.init_service(BleServiceIndexNordicUart, {{0}, {0}, {0, 0, 0, 0}});
//
// One value per characteristic is in flight at a time: update() refuses a characteristic whose
// last value the device has not acknowledged yet (the device would refuse it too).
// Thread-safety: calls may come from several threads; handlers run on the thread that called
// receive(), without the client's lock.
#pragma once

#include <wire/ble.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <span>
#include <string>
#include <vector>

namespace talovar::host {

using Bytes = std::vector<std::uint8_t>;

// One entry of a value pack.
struct BlePackEntry {
  std::uint16_t index = 0;
  std::uint8_t frame_type = BleIntercomFrameTypeRequest;
  std::uint32_t seq_num = 0;
  Bytes value;
  bool operator==(const BlePackEntry&) const = default;
};

// A whole frame: header and data.
Bytes ble_frame(const BleIntercomFrameHeader& header, std::span<const std::uint8_t> data);
Bytes ble_system_message(BleSystemCommand command, std::span<const std::uint8_t> data = {});
Bytes ble_pack(const std::vector<BlePackEntry>& entries);
// The entries of a pack from a service of `char_count` characteristics; false for a pack that
// breaks the limits (ble_service_data_check).
bool ble_unpack(std::span<const std::uint8_t> pack, std::uint16_t char_count, std::vector<BlePackEntry>* entries);

// "reset", "ready", "advertising", "connectable", "connected", "error", ...
const char* ble_status_name(std::uint8_t status);
const char* ble_command_name(std::uint8_t command);

// A system frame from the device: the answer to a request, or a SetStatus notification.
struct BleSystemAnswer {
  BleIntercomFrameHeader header{};
  Bytes data;
  // GetStatus answers and SetStatus notifications: the state they carry.
  bool has_state = false;
  std::uint8_t status = BleServiceStatusReset;
  std::string address;  // empty while nothing is connected
};

class BleClient {
 public:
  // Sends one message; true when all of it was handed to the link.
  using SendMessage = std::function<bool(std::span<const std::uint8_t> message)>;
  using SystemHandler = std::function<void(const BleSystemAnswer& answer)>;
  // A value the phone wrote, already acknowledged to the device.
  using ValueHandler = std::function<void(std::uint16_t service, std::uint16_t index, const Bytes& value)>;
  // The device answered a service frame: Init or Update, with `result`.
  using ServiceHandler = std::function<void(std::uint16_t service, std::uint8_t command, bool result)>;

  explicit BleClient(SendMessage send) : send_(std::move(send)) {}

  // Set before the first receive().
  void set_system_handler(SystemHandler handler) { on_system_ = std::move(handler); }
  void set_value_handler(ValueHandler handler) { on_value_ = std::move(handler); }
  void set_service_handler(ServiceHandler handler) { on_service_ = std::move(handler); }

  // One system request; false when it could not be sent.
  bool system(BleSystemCommand command, std::span<const std::uint8_t> data = {});
  // SetDeviceName with the terminating NUL; false for a name with a NUL inside or above 989 bytes.
  bool set_name(const std::string& name);

  // Declares a service with the initial value of each characteristic (by index; the count must
  // be the service's). Resets the client's view of that service.
  bool init_service(std::uint16_t service, const std::vector<Bytes>& values);
  // A new value for one characteristic (1 to 255 bytes). False when the previous value is not
  // acknowledged yet, the value's size is out of range, or it could not be sent.
  bool update(std::uint16_t service, std::uint16_t index, std::span<const std::uint8_t> value);
  // True while a value sent with update() waits for the device's acknowledgement.
  bool update_pending(std::uint16_t service, std::uint16_t index) const;

  // One message received on the channel. A malformed one is counted and otherwise ignored.
  void receive(std::span<const std::uint8_t> message);

  std::size_t malformed() const;
  std::string last_problem() const;

 private:
  struct Characteristic {
    std::uint32_t seq = 0;
    bool pending = false;
  };
  struct Service {
    std::array<Characteristic, 3> chars{};
  };

  bool send_service(std::uint16_t service, std::uint8_t command, std::uint8_t frame_type, const Bytes& pack);
  void receive_service(const BleIntercomFrameHeader& header, std::span<const std::uint8_t> data);
  void refuse(const std::string& problem);

  const SendMessage send_;
  SystemHandler on_system_;
  ValueHandler on_value_;
  ServiceHandler on_service_;

  mutable std::mutex mutex_;
  std::array<Service, BleServiceIndexCount> services_{};
  std::size_t malformed_ = 0;
  std::string last_problem_;
};

}  // namespace talovar::host
