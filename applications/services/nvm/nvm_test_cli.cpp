// The `nvm_test` command over the storage service.
#include "nvm/nvm_test_cli.h"

#include <stdio.h>
#include <stdlib.h>

#include <algorithm>

#include "cli/args.h"
#include "nvm/nvm.h"
#include "quor/core/quor_record.h"
#include "quor/core/quor_string.h"
#include "toolbox/hex.h"
#include "toolbox/strint.h"

namespace {

// Bytes per line of a data object's dump, and per read.
constexpr size_t kDumpChunk = 32;

void print_usage() {
  printf("Usage: nvm_test <command> [arguments]\r\n");
  printf("  list                    list every object\r\n");
  printf("  read KEY                print an object\r\n");
  printf("  write KEY TEXT          store TEXT as a data object\r\n");
  printf("  write_hex KEY HEX       store bytes given in hex\r\n");
  printf("  counter KEY VALUE       store a counter\r\n");
  printf("  increment KEY           add one to a counter\r\n");
  printf("  delete KEY              remove an object\r\n");
  printf("  erase_all               erase every object\r\n");
  printf("  purge_all               erase the store's flash through the network processor\r\n");
  // With %05X, NVM_KEY_MAX prints as 0xFFFFF.
  printf("KEY is hexadecimal, at most 0x%05X\r\n", NVM_KEY_MAX);
}

// The next word of `args` as a key; false (nothing consumed) when it is not one.
bool read_key(QuorString* args, uint32_t* key) {
  QuorString* word = quor_string_alloc();
  bool ok = args_read_string_and_trim(args, word);
  if (ok) {
    char* end = nullptr;
    uint32_t value = 0;
    // Parsed in base 16. The parse must reach the end of the word, so trailing characters are
    // rejected, and the value must be at most NVM_KEY_MAX.
    ok = strint_to_uint32(quor_string_get_cstr(word), &end, &value, 16) == StrintParseNoError && *end == '\0' &&
         value <= NVM_KEY_MAX;
    if (ok) *key = value;
  }
  quor_string_free(word);
  return ok;
}

bool read_value(QuorString* args, uint32_t* value) {
  QuorString* word = quor_string_alloc();
  bool ok = args_read_string_and_trim(args, word);
  if (ok) {
    char* end = nullptr;
    // Base 0 leaves the choice of base to the prefix, so both "41" and "0x29" are accepted.
    // Trailing characters in the word are rejected.
    ok = strint_to_uint32(quor_string_get_cstr(word), &end, value, 0) == StrintParseNoError && *end == '\0';
  }
  quor_string_free(word);
  return ok;
}

void print_result(bool ok, const char* what, uint32_t key) {
  if (ok) {
    printf("OK\r\n");
  } else {
    // Prints the key as five hex digits, for example "Error: delete 0x10001 failed".
    printf("Error: %s 0x%05lX failed\r\n", what, static_cast<unsigned long>(key));
  }
}

bool is_text(const uint8_t* bytes, size_t size) {
  // Printable ASCII only, 0x20 through 0x7E, so tabs and line breaks make a chunk print as hex
  // alone.
  return std::all_of(bytes, bytes + size, [](uint8_t b) { return b >= 0x20 && b < 0x7F; });
}

void show(Nvm* nvm, uint32_t key) {
  size_t size = 0;
  if (!nvm_exists(nvm, key, &size)) {
    printf("Error: no object 0x%05lX\r\n", static_cast<unsigned long>(key));
    return;
  }
  uint32_t counter = 0;
  // An object that reads as a counter is shown as one. A data object fails this read and falls
  // through to the dump.
  if (nvm_read_counter(nvm, key, &counter)) {
    printf("0x%05lX counter %lu\r\n", static_cast<unsigned long>(key), static_cast<unsigned long>(counter));
    return;
  }
  printf("0x%05lX data %lu bytes\r\n", static_cast<unsigned long>(key), static_cast<unsigned long>(size));
  uint8_t chunk[kDumpChunk];
  for (size_t offset = 0; offset < size; offset += kDumpChunk) {
    // Reads at most 32 bytes at a time. A 116-byte object gives lines at offsets 0, 32, 64 and 96,
    // the last one 20 bytes long.
    const size_t n = std::min(kDumpChunk, size - offset);
    if (!nvm_read_partial(nvm, key, chunk, offset, n)) {
      printf("Error: read 0x%05lX failed\r\n", static_cast<unsigned long>(key));
      return;
    }
    printf("%04lX: ", static_cast<unsigned long>(offset));
    for (size_t i = 0; i < n; ++i) printf("%02X", chunk[i]);
    if (is_text(chunk, n)) printf("  \"%.*s\"", static_cast<int>(n), reinterpret_cast<const char*>(chunk));
    printf("\r\n");
  }
}

void list(Nvm* nvm) {
  const size_t count = nvm_list_keys(nvm, nullptr, 0, 0, NVM_KEY_MAX);
  // The first call only counts. At least one slot is allocated, so malloc never receives zero.
  uint32_t* keys = static_cast<uint32_t*>(malloc((count > 0 ? count : 1) * sizeof(uint32_t)));
  // Objects may come and go between the two calls: list what fits.
  const size_t listed = std::min(count, nvm_list_keys(nvm, keys, count, 0, NVM_KEY_MAX));
  // Sorted because the store lists keys in no particular order.
  std::sort(keys, keys + listed);
  for (size_t i = 0; i < listed; ++i) {
    size_t size = 0;
    uint32_t counter = 0;
    // A key deleted since it was listed is skipped silently.
    if (!nvm_exists(nvm, keys[i], &size)) continue;
    if (nvm_read_counter(nvm, keys[i], &counter)) {
      printf("0x%05lX counter %lu\r\n", static_cast<unsigned long>(keys[i]), static_cast<unsigned long>(counter));
    } else {
      printf("0x%05lX data %lu bytes\r\n", static_cast<unsigned long>(keys[i]), static_cast<unsigned long>(size));
    }
  }
  printf("%lu objects\r\n", static_cast<unsigned long>(listed));
  free(keys);
}

void write_hex(Nvm* nvm, uint32_t key, QuorString* args) {
  const size_t digits = args_get_first_word_length(args);
  const size_t size = digits / 2;
  // The remaining arguments must be exactly one word of an even number of digits. For example,
  // "0A0B" is 4 digits and makes 2 bytes. The largest object takes 8184 digits.
  if (digits % 2 != 0 || size > NVM_MAX_OBJECT_SIZE || quor_string_size(args) != digits) {
    printf("Error: HEX must be an even number of hex digits, at most %u bytes\r\n", NVM_MAX_OBJECT_SIZE);
    return;
  }
  uint8_t* bytes = static_cast<uint8_t*>(malloc(size > 0 ? size : 1));
  // Fails when a digit is not hexadecimal, and that case gets the same message.
  if (args_read_hex_bytes(args, bytes, size)) {
    print_result(nvm_write(nvm, key, bytes, size), "write", key);
  } else {
    printf("Error: HEX must be an even number of hex digits, at most %u bytes\r\n", NVM_MAX_OBJECT_SIZE);
  }
  free(bytes);
}

// One verb with its arguments; false when they do not fit it (the caller prints the usage).
bool run(Nvm* nvm, const QuorString* verb, QuorString* args) {
  // Verbs without a key are handled first. Every other verb needs a valid key before its own
  // arguments are examined.
  const auto is = [verb](const char* name) { return quor_string_equal_str(verb, name); };
  if (is("list") || is("erase_all") || is("purge_all")) {
    if (!quor_string_empty(args)) return false;
    if (is("list")) {
      list(nvm);
    } else if (is("erase_all")) {
      printf(nvm_erase_all(nvm) ? "OK\r\n" : "Error: erase failed\r\n");
    } else {
      printf(nvm_purge_all(nvm) ? "OK\r\n" : "Error: purge failed\r\n");
    }
    return true;
  }
  uint32_t key = 0;
  if (!read_key(args, &key)) return false;
  if (is("read") || is("delete") || is("increment")) {
    if (!quor_string_empty(args)) return false;
    if (is("read")) {
      show(nvm, key);
    } else if (is("delete")) {
      print_result(nvm_delete(nvm, key), "delete", key);
    } else {
      uint32_t value = 0;
      if (nvm_increment_counter(nvm, key, &value)) {
        printf("%lu\r\n", static_cast<unsigned long>(value));
      } else {
        print_result(false, "increment", key);
      }
    }
    return true;
  }
  if (is("write")) {
    // The rest of the line, spaces included, is stored as it stands without a terminator. More
    // than 4092 characters prints the usage instead of an error.
    if (quor_string_size(args) > NVM_MAX_OBJECT_SIZE) return false;
    print_result(nvm_write(nvm, key, quor_string_get_cstr(args), quor_string_size(args)), "write", key);
    return true;
  }
  if (is("write_hex")) {
    write_hex(nvm, key, args);
    return true;
  }
  if (is("counter")) {
    uint32_t value = 0;
    // Exactly one value word; anything after it prints the usage.
    if (!read_value(args, &value) || !quor_string_empty(args)) return false;
    print_result(nvm_write_counter(nvm, key, value), "counter", key);
    return true;
  }
  return false;
}

}  // namespace

extern "C" void nvm_test_cli_command(PipeSide* /*pipe*/, QuorString* args, void* /*context*/) {
  QuorString* verb = quor_string_alloc();
  // With no verb, the usage is printed without opening the store.
  if (!args_read_string_and_trim(args, verb)) {
    print_usage();
    quor_string_free(verb);
    return;
  }
  // Opened for each command; blocks until the storage service has published the store.
  auto* nvm = static_cast<Nvm*>(quor_record_open(NVM_RECORD_NAME));
  if (!run(nvm, verb, args)) print_usage();
  quor_record_close(NVM_RECORD_NAME);
  quor_string_free(verb);
}
