// Fuzz target "cli": what the host sends on channel Cli, through the whole device: the intercom's
// receive path, the Cli message decoder, the receive stream, the pipe, and the shell's key
// decoder, line editor, completions and commands. The shell's output goes back over the line to
// the host peer.
//
// Input: a small program; each instruction is one byte, the operation in bits 7-5 and an
// argument in bits 4-0, some followed by operand bytes:
//   0 Spawn             1 Disconnect
//   2 Data              next byte % 64 = n, then n key bytes (fewer when the input ends)
//   3 Raw message       next byte % 72 = n, then n bytes as they are (may break the rules)
//   4 Wait              (argument + 1)^2 ms of virtual time, at most 5 s per input
//   5 Repeat            the last Data message (argument + 1) * 16 more times: a paste
//   6, 7 Keys           Data with the sequence kKeys[low 6 bits % count]: control keys, escape
//                       sequences and commands a fuzzer would rarely spell
// Every message is one frame, delivered at most one per frame time, as the receive thread does.
//
// Checked: nothing halts the device; the receive path never stays blocked; the link stays up;
// every message the device sends is well formed (never a Spawn or an empty Data); and after the
// program the device answers a Disconnect by coming back to rest within 3 s of virtual time.
#include <wire/cli.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz_device.h"
#include "host/cli_client.h"
#include "quor/core/quor_kernel.h"

namespace {

constexpr size_t kMessagesMax = 2500;
constexpr uint32_t kWaitMaxTicks = 5000;
// Beyond the frame times and waits: longer than any callback may hold the receive thread.
constexpr uint64_t kReceiveLimit = 5 * sim::kSec;

const std::string_view kKeys[] = {
    "\r", "\n", "\r\n", "\x03", "\x04", "\t", "\x7f", "\x08", "\x0c", "\x1b", "\x1b\x1b",
    "\x1b[A", "\x1b[B", "\x1b[C", "\x1b[D", "\x1b[H", "\x1b[F", "\x1b[1;5C", "\x1b[1;5D",
    "\x1b[1;3A", "\x1b[1;9B", "\x1b[3~", "\x1b[1", "\x1b[1;", "\x1bx", "\xe2\x82\xac",
    "\x81\x82\x83\x84\x85\x86", " ", "  ", "echo ", "echo hello\r", "help\r", "?\r", "exit\r",
    "free\r", "free_blocks\r", "uptime\r", "log\r", "top\r", "top 1\r", "top 200\r", "top -1\r",
    "top 2147483647\r", "top x\r", "crash\r", "e", "f", "l", "t", "u", "x", "0", "9",
};
constexpr size_t kKeyCount = sizeof(kKeys) / sizeof(kKeys[0]);

// Bytes as a C string literal would show them.
std::string quoted(std::span<const uint8_t> bytes) {
  std::string text = "\"";
  for (const uint8_t b : bytes) {
    if (b == '\\' || b == '"') {
      text += '\\';
      text += static_cast<char>(b);
    } else if (b >= 32 && b < 127) {
      text += static_cast<char>(b);
    } else {
      char escaped[8];
      std::snprintf(escaped, sizeof escaped, "\\x%02x", b);
      text += escaped;
    }
  }
  return text + "\"";
}

// On the device thread: plays the program.
void play(const uint8_t* data, size_t size) {
  size_t at = 0;
  auto next = [&]() -> uint8_t { return at < size ? data[at++] : 0; };
  std::vector<uint8_t> last_data;
  auto send = [](std::span<const uint8_t> message) {
    fuzz::deliver(IntercomChannelIdCli, message.data(), message.size());
  };
  auto send_data = [&](std::span<const uint8_t> keys) {
    fuzz::note("Data " + quoted(keys));
    last_data = talovar::host::cli_message(CliIntercomMessageTypeData, keys);
    send(last_data);
  };
  size_t messages = 0;
  uint32_t waited = 0;
  while (at < size && messages < kMessagesMax) {
    const uint8_t instruction = next();
    const uint8_t argument = instruction & 0x1F;
    ++messages;
    switch (instruction >> 5) {
      case 0: {
        const uint8_t spawn = cli_intercom_status_pack(CliIntercomMessageTypeSpawn, 0);
        fuzz::note("Spawn");
        send(std::span(&spawn, 1));
        break;
      }
      case 1: {
        const uint8_t disconnect = cli_intercom_status_pack(CliIntercomMessageTypeDisconnect, 0);
        fuzz::note("Disconnect");
        send(std::span(&disconnect, 1));
        break;
      }
      case 2: {
        const size_t n = std::min<size_t>(next() % 64, size - at);
        send_data(std::span(data + at, n));
        at += n;
        break;
      }
      case 3: {
        const size_t n = std::min<size_t>(next() % 72, size - at);
        fuzz::note("Raw message " + quoted(std::span(data + at, n)));
        send(std::span(data + at, n));
        at += n;
        break;
      }
      case 4: {
        const uint32_t ticks = (argument + 1u) * (argument + 1u);
        if (waited + ticks > kWaitMaxTicks) break;
        waited += ticks;
        fuzz::note("Wait " + std::to_string(ticks) + " ms");
        quor_delay_tick(ticks);
        break;
      }
      case 5:
        if (!last_data.empty()) fuzz::note("Repeat the last Data " + std::to_string((argument + 1u) * 16) + " times");
        for (size_t i = 0; i < (argument + 1u) * 16 && !last_data.empty() && messages < kMessagesMax;
             ++i, ++messages) {
          send(last_data);
        }
        break;
      default: {
        const std::string_view keys = kKeys[(instruction & 0x3F) % kKeyCount];
        send_data(std::span(reinterpret_cast<const uint8_t*>(keys.data()), keys.size()));
        break;
      }
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::boot();
  fuzz::start_input();
  const bool returned = fuzz::run_job([=] { play(data, size); },
                                      kMessagesMax * sim::kMs + kWaitMaxTicks * sim::kMs + kReceiveLimit);
  if (!returned) fuzz::finding("the receive path was blocked for more than 5 s of virtual time");
  fuzz::back_to_rest();
  fuzz::show_log_if_asked();
  return 0;
}
