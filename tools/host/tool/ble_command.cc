// talovar-host ble: the device's Bluetooth LE peripheral (channel Ble). One system request per
// run, or `serve`: the host MCU's part, owner of the GATT values, with the Nordic UART service as
// a serial console to the phone on standard input and output.
#include <poll.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <deque>
#include <mutex>
#include <optional>
#include <string>

#include "commands.h"
#include "host/ble_client.h"
#include "terminal.h"

namespace talovar::host_tool {

namespace {

// The longest a wait sleeps before re-checking the time-out, signals and the link.
constexpr std::chrono::milliseconds kLinkCheck{100};
// Used when the request's own time-out is zero or negative.
constexpr double kRequestTimeoutS = 10;

// What the device sent, as it arrives (delivery thread), for the main thread to wait on.
struct Inbox {
  // Guards all of the fields below; the delivery thread writes them and the main thread waits on
  // them.
  std::mutex mutex;
  std::condition_variable changed;
  std::deque<host::BleSystemAnswer> system;      // answers to requests
  std::deque<std::pair<std::uint8_t, bool>> service_answers;  // (command, result)
  // Only ever increases. serve() compares it with its own copy to see that a new acknowledgement
  // arrived.
  std::uint32_t acknowledged = 0;                  // values the device acknowledged
};

class Waiter {
 public:
  // The timeout is converted once into a steady_clock duration.
  Waiter(Inbox& inbox, host::HostConnection& session, const SignalWatch& signals, double timeout_s)
      : inbox_(inbox), session_(session), signals_(signals),
        timeout_(std::chrono::duration_cast<std::chrono::steady_clock::duration>(
            std::chrono::duration<double>(timeout_s > 0 ? timeout_s : kRequestTimeoutS))) {}

  // Waits until `ready` holds (true), or the time-out, a signal or the end of the link (false).
  template <typename Ready>
  bool wait(Ready ready) {
    const auto deadline = std::chrono::steady_clock::now() + timeout_;
    // The lock is held while `ready` runs, so predicates may pop the deques; wait_for releases it
    // while sleeping.
    std::unique_lock lock(inbox_.mutex);
    while (!ready()) {
      if (std::chrono::steady_clock::now() >= deadline || signals_.signal() != 0 || session_.status().failed()) {
        return false;
      }
      inbox_.changed.wait_for(lock, kLinkCheck);
    }
    return true;
  }

  // The answer to system request `command`.
  std::optional<host::BleSystemAnswer> answer(std::uint8_t command) {
    std::optional<host::BleSystemAnswer> found;
    wait([&] {
      // Answers to other commands met on the way are dropped, so a late answer to an earlier
      // request cannot be taken for this one.
      while (!inbox_.system.empty()) {
        host::BleSystemAnswer a = std::move(inbox_.system.front());
        inbox_.system.pop_front();
        if (a.header.command == command) {
          found = std::move(a);
          return true;
        }
      }
      return false;
    });
    return found;
  }

  // The device's answer to the service frame of `command` just sent.
  bool service_answer(std::uint8_t command) {
    bool result = false;
    const bool answered = wait([&] {
      while (!inbox_.service_answers.empty()) {
        const auto a = inbox_.service_answers.front();
        inbox_.service_answers.pop_front();
        if (a.first == command) {
          result = a.second;
          return true;
        }
      }
      return false;
    });
    // False both when no answer came and when the device answered with a failure.
    return answered && result;
  }

 private:
  Inbox& inbox_;
  host::HostConnection& session_;
  const SignalWatch& signals_;
  const std::chrono::steady_clock::duration timeout_;
};

void print(const std::string& text) {
  std::fwrite(text.data(), 1, text.size(), stdout);
  std::fflush(stdout);
}

// Escapes only quotes and backslashes, which is enough for the address strings it is given.
std::string json_text(const std::string& text) {
  std::string out = "\"";
  for (const char c : text) {
    if (c == '"' || c == '\\') out += '\\';
    out += c;
  }
  return out + "\"";
}

host::Bytes bytes_of(const std::string& text) { return host::Bytes(text.begin(), text.end()); }

// Declares the five services with the host's values; false when the device refused one.
bool declare_services(host::BleClient& ble, Waiter& waiter, const BleCommand& request) {
  // One list of initial values per service, in service-index order; only the first holds the
  // request's texts and the battery byte.
  const std::vector<host::Bytes> values[BleServiceIndexCount] = {
      {bytes_of(request.serial), bytes_of(request.hardware), bytes_of(request.software)},
      {{request.battery}, {0, 0, 0}},
      {{0}, {0}, {0, 0, 0, 0}},
      {{0}, {0}},
      {{0, 0, 0, 0}},
  };
  for (std::uint16_t s = 0; s < BleServiceIndexCount; ++s) {
    // Each service's Init answer is awaited before the next one is declared.
    if (!ble.init_service(s, values[s]) || !waiter.service_answer(BleServiceCommandInit)) {
      std::fprintf(stderr, "talovar-host: the device did not take service %u\n", static_cast<unsigned>(s));
      return false;
    }
  }
  return true;
}

void report_state(const host::BleSystemAnswer& a) {
  std::fprintf(stderr, "ble: %s%s%s\n", host::ble_status_name(a.status), a.address.empty() ? "" : " ",
               a.address.c_str());
}

// Standard input to the phone (Uart Tx, one acknowledged value at a time, at most 237 bytes
// each) and the phone's writes to standard output, until end of input, a signal or the end of
// the link.
int serve(host::BleClient& ble, Inbox& inbox, host::HostConnection& session, const SignalWatch& signals) {
  std::uint32_t acknowledged = 0;
  bool more = true;
  while (more && signals.signal() == 0 && !session.status().failed()) {
    pollfd fds[2] = {{STDIN_FILENO, POLLIN, 0}, {signals.fd(), POLLIN, 0}};
    // Polling the signal fd as well lets a signal end the wait early. POLLHUP counts so that end
    // of input reaches read() and gets n == 0.
    if (poll(fds, 2, static_cast<int>(kLinkCheck.count())) <= 0 || (fds[0].revents & (POLLIN | POLLHUP)) == 0) {
      continue;
    }
    // Reads at most one UART value's worth per round.
    std::uint8_t chunk[BleUartValueSizeMax];
    const ssize_t n = read(STDIN_FILENO, chunk, sizeof chunk);
    if (n <= 0) {
      more = false;
      continue;
    }
    if (!ble.update(BleServiceIndexNordicUart, BleNordicUartTx, std::span(chunk, static_cast<size_t>(n)))) {
      std::fprintf(stderr, "talovar-host: could not send to the device\n");
      return kExitFailed;
    }
    // Blocks until the acknowledgement count moves, so only one value is ever in flight to the
    // device.
    std::unique_lock lock(inbox.mutex);
    while (inbox.acknowledged == acknowledged && signals.signal() == 0 && !session.status().failed()) {
      inbox.changed.wait_for(lock, kLinkCheck);
    }
    acknowledged = inbox.acknowledged;
  }
  if (session.status().failed()) {
    std::fprintf(stderr, "talovar-host: link failed: %s\n", session.status().describe().c_str());
    return kExitFailed;
  }
  return kExitOk;
}

}  // namespace

int run_ble(const ConnectOptions& options, const BleCommand& request) {
  const SignalWatch signals;
  Inbox inbox;
  std::unique_ptr<host::HostConnection> session;
  host::BleClient ble([&session](std::span<const std::uint8_t> message) {
    return session->send(IntercomChannelIdBle, message, kSendTimeout) == message.size();
  });
  const bool serving = request.action == BleAction::Serve;
  // SetStatus answers are state reports. They are printed while serving and never queued, so they
  // cannot satisfy a waiting request.
  ble.set_system_handler([&inbox, serving](const host::BleSystemAnswer& answer) {
    if (answer.header.command == BleCommandSetStatus) {
      if (serving) report_state(answer);
      return;
    }
    const std::lock_guard lock(inbox.mutex);
    inbox.system.push_back(answer);
    inbox.changed.notify_all();
  });
  // Update acknowledgements only raise the counter; the results of other service commands are
  // queued for service_answer().
  ble.set_service_handler([&inbox](std::uint16_t, std::uint8_t command, bool result) {
    const std::lock_guard lock(inbox.mutex);
    if (command == BleServiceCommandUpdate) {
      ++inbox.acknowledged;
    } else {
      inbox.service_answers.emplace_back(command, result);
    }
    inbox.changed.notify_all();
  });
  ble.set_value_handler([](std::uint16_t service, std::uint16_t index, const host::Bytes& value) {
    // Only the phone's writes to the Rx characteristic of either UART service reach standard
    // output.
    const bool uart_rx = (service == BleServiceIndexNordicUart && index == BleNordicUartRx) ||
                         (service == BleServiceIndexHm10Uart && index == BleHm10UartRx);
    if (!uart_rx) return;
    std::fwrite(value.data(), 1, value.size(), stdout);
    std::fflush(stdout);
  });
  session = connect_channel(options, IntercomChannelIdBle, "BLE",
                            [&ble](std::span<const std::uint8_t> m) { ble.receive(m); });
  if (!session) return kExitFailed;
  Waiter waiter(inbox, *session, signals, request.timeout_s);

  // SetDeviceName is sent through set_name() with the request's name; every other command goes
  // through system() with `data`.
  const auto ask = [&](BleSystemCommand command, std::span<const std::uint8_t> data = {}) {
    std::optional<host::BleSystemAnswer> answer;
    const bool sent = command == BleCommandSetDeviceName ? ble.set_name(request.name) : ble.system(command, data);
    if (sent) answer = waiter.answer(command);
    // No error is printed after a signal; the caller's failure exit is enough.
    if (!answer && signals.signal() == 0) {
      std::fprintf(stderr, "talovar-host: ble %s: %s\n", host::ble_command_name(command),
                   !sent ? "the request was not sent"
                   : session->status().failed() ? ("link failed: " + session->status().describe()).c_str()
                                                : "the device did not answer in time");
    }
    return answer;
  };

  if (serving) {
    // The order is Init, the services, the optional name, then Enable, each one awaited before the
    // next.
    if (!ask(BleCommandInit) || !declare_services(ble, waiter, request)) return kExitFailed;
    if (!request.name.empty()) {
      const auto named = ask(BleCommandSetDeviceName);
      if (!named || named->header.result != 1) return kExitFailed;
    }
    const auto enabled = ask(BleCommandEnable);
    // A successful Enable answer carries one status byte, which is printed.
    if (!enabled || enabled->header.result != 1 || enabled->data.size() != 1) return kExitFailed;
    std::fprintf(stderr, "ble: %s\n", host::ble_status_name(enabled->data[0]));
    return serve(ble, inbox, *session, signals);
  }

  const BleSystemCommand commands[] = {BleCommandInit,      BleCommandEnable,        BleCommandDisable,
                                       BleCommandGetStatus, BleCommandSetDeviceName, BleCommandForgetPairing};
  // Indexed by request.action, so this array's order must match BleAction's for every action
  // except Serve.
  const BleSystemCommand command = commands[static_cast<int>(request.action)];
  const auto answer = ask(command);
  if (!answer) return kExitFailed;
  // A result of 1 means the device accepted the request.
  const bool ok = answer->header.result == 1;
  if (command == BleCommandGetStatus) {
    if (!answer->has_state) return kExitFailed;
    print(request.json ? std::string(R"({"status":")") + host::ble_status_name(answer->status) +
                             R"(","address":)" + json_text(answer->address) + "}\n"
                       : std::string("status:  ") + host::ble_status_name(answer->status) + "\naddress: " +
                             (answer->address.empty() ? "-" : answer->address) + "\n");
    return kExitOk;
  }
  // For ForgetPairing a refusal only means there was no bond, so it is reported and still exits
  // with kExitOk.
  if (command == BleCommandForgetPairing) {
    print(request.json ? std::string(R"({"forgotten":)") + (ok ? "true" : "false") + "}\n"
                       : std::string(ok ? "bond deleted\n" : "no bond\n"));
    return kExitOk;
  }
  if (!ok) {
    std::fprintf(stderr, "talovar-host: ble %s refused by the device\n", request.action_name.c_str());
    return kExitFailed;
  }
  if (command == BleCommandEnable && answer->data.size() == 1) {
    print(std::string(host::ble_status_name(answer->data[0])) + "\n");
  }
  return kExitOk;
}

}  // namespace talovar::host_tool
