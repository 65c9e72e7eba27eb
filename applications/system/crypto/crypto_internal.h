// What the `crypto` subcommands share: argument reading, the result line and the usage texts.
#pragma once

#include <stdint.h>

#include "quor/core/quor_string.h"
#include "quor_hal/quor_hal_crypto.h"
#include "quor_hal/quor_hal_crypto_storage.h"

namespace crypto_command_internal {

inline constexpr const char* kPartitionText = "<partition> 0-partition_main, 1-partition_user\r\n";

// Numbers read one after the other from the argument text, each with the strict parser
// (leading white space skipped, an optional "0x" in base 16, stopping at the first character
// that is not a digit of the base).
class ArgReader {
 public:
  explicit ArgReader(QuorString* args) : at_(quor_string_get_cstr(args)) {}
  // False, with nothing consumed, when there is no number or it exceeds `max`.
  bool number(uint8_t base, uint32_t max, uint32_t* out);
  // 0 (Main) or 1 (User).
  bool partition(QuorHalCryptoPartition* out);
  // What follows the numbers read so far.
  const char* rest() const { return at_; }

 private:
  const char* at_;
};

// The usage of a subcommand in its illegal-option form (with `args`), then "RET: 1".
void bad_arguments(const char* command, const char* usage, QuorString* args);
// "Success", "Fail", ... on a line of its own.
void print_status(QuorHalCryptoStatus status);
// The result line of a storage operation on `slot`'s partition, type and id.
void show_status(QuorHalCryptoStatus status, const QuorHalCryptoKeySlot* slot, const char* name);
// A slot record that names what was asked for, for a result line before any slot was taken.
QuorHalCryptoKeySlot requested_slot(QuorHalCryptoPartition partition, uint32_t type, uint32_t id);
// Stores `key` under `id` and gives the slot (or the request) for the result line.
QuorHalCryptoStatus store(const QuorHalCryptoKey* key, QuorHalCryptoPartition partition, uint32_t id,
                          QuorHalCryptoKeySlot* slot);
// Replaces `args` with what follows the numbers `reader` read, trimmed of spaces, line feeds,
// carriage returns and tabs.
void keep_rest(QuorString* args, const ArgReader& reader);

}  // namespace crypto_command_internal
