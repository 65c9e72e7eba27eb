/*
 * Tests crypto_backup_event_check on messages that differ in size, command, address and data_size,
 * and checks that each expected result has a text of its own rather than the "unknown problem"
 * fallback.
 */
#include "wire/crypto_backup.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <algorithm>
#include <cstring>
#include <vector>

namespace {

// Writes cmd, address and data_size at offsets 0, 4 and 8 into a buffer no smaller than the
// header, then resizes it to `size`, so a short message keeps only its leading bytes.
std::vector<uint8_t> message(uint32_t cmd, uint32_t address, uint32_t data_size, size_t size = CryptoBackupEventSize) {
  std::vector<uint8_t> bytes(std::max<size_t>(size, CryptoBackupHeaderSize), 0);
  std::memcpy(bytes.data(), &cmd, 4);
  std::memcpy(bytes.data() + 4, &address, 4);
  std::memcpy(bytes.data() + 8, &data_size, 4);
  bytes.resize(size);
  return bytes;
}

TEST(CryptoBackupWire, TheCheckRefusesWhatTheFormatCannotCarry) {
  struct Case {
    const char* what;
    std::vector<uint8_t> bytes;
    CryptoBackupEventCheck expected;
  };
  // data_size may be at most 512. A write must end by 0x5000: 0x4E00 + 512 and 0x4FFF + 1 reach it
  // exactly, 0x4F01 + 512 = 0x5101 goes past it, and 0xFFFFFF00 + 512 wraps to 0x100 in 32 bits
  // yet is still refused. Command 7 passes the check.
  const Case cases[] = {
      {"empty", {}, CryptoBackupEventCheckTooShort},
      {"11 bytes", message(CryptoBackupCmdRead, 0, 0, 11), CryptoBackupEventCheckTooShort},
      {"header only", message(CryptoBackupCmdRead, 0, 0, 12), CryptoBackupEventCheckWrongSize},
      {"one byte short", message(CryptoBackupCmdRead, 0, 0, 523), CryptoBackupEventCheckWrongSize},
      {"one byte long", message(CryptoBackupCmdRead, 0, 0, 525), CryptoBackupEventCheckWrongSize},
      {"read", message(CryptoBackupCmdRead, 0, 0), CryptoBackupEventCheckOk},
      {"unknown command", message(7, 0x9999, 0), CryptoBackupEventCheckOk},
      {"data_size 513", message(CryptoBackupCmdNwpInit, 0, 513), CryptoBackupEventCheckDataSizeTooLarge},
      {"data_size huge", message(CryptoBackupCmdWrite, 0, 0xFFFFFFFF), CryptoBackupEventCheckDataSizeTooLarge},
      {"first block", message(CryptoBackupCmdWrite, 0, 512), CryptoBackupEventCheckOk},
      {"last block", message(CryptoBackupCmdWrite, 0x4E00, 512), CryptoBackupEventCheckOk},
      {"last byte", message(CryptoBackupCmdWrite, 0x4FFF, 1), CryptoBackupEventCheckOk},
      {"crossing the end", message(CryptoBackupCmdWrite, 0x4F01, 512), CryptoBackupEventCheckWriteOutsideArea},
      {"past the end", message(CryptoBackupCmdWrite, 0x5000, 0), CryptoBackupEventCheckWriteOutsideArea},
      {"wrapping around", message(CryptoBackupCmdWrite, 0xFFFFFF00, 512), CryptoBackupEventCheckWriteOutsideArea},
      // Only a Write's address means anything.
      {"read with an address", message(CryptoBackupCmdRead, 0x8000, 0), CryptoBackupEventCheckOk},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(crypto_backup_event_check(c.bytes.data(), c.bytes.size()), c.expected) << c.what;
    EXPECT_STRNE(crypto_backup_event_check_text(c.expected), "unknown problem") << c.what;
  }
}

}  // namespace
