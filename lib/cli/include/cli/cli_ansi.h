// Decoding of terminal keystrokes: single bytes and the ANSI escape sequences of cursor keys,
// with their Ctrl, Alt and Meta modifiers. A parser belongs to one thread. Threads only.
#pragma once

#include <stdbool.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

// A key. Printable characters are their own codes.
typedef enum {
  CliKeyUnrecognized = 0,
  CliKeySOH = 1,
  CliKeyETX = 3,  // Ctrl+C
  CliKeyEOT = 4,  // Ctrl+D
  CliKeyBell = 7,
  CliKeyBackspace = 8,
  CliKeyTab = 9,
  CliKeyLF = 10,
  CliKeyFF = 12,  // Ctrl+L
  CliKeyCR = 13,
  CliKeyETB = 23,
  CliKeyEsc = 27,
  CliKeyUS = 31,
  CliKeySpace = 32,
  CliKeyDEL = 127,
  CliKeySpecial = 128,
  CliKeyLeft = 129,
  CliKeyRight = 130,
  CliKeyUp = 131,
  CliKeyDown = 132,
  CliKeyHome = 133,
  CliKeyEnd = 134,
  CliKeyDelete = 135,  // "ESC [ 3 ~": deletes the character under the cursor
} CliKey;

// Modifiers (bit set).
typedef enum {
  CliModKeyNo = 0,
  CliModKeyAlt = 2,
  CliModKeyCtrl = 4,
  CliModKeyMeta = 8,
} CliModKey;

typedef struct {
  uint8_t modifiers;  // CliModKey bits
  uint8_t key;        // CliKey
} CliKeyCombo;

typedef struct {
  bool is_done;        // a key is complete; `result` is valid
  CliKeyCombo result;
} CliAnsiParserResult;

typedef struct CliAnsiParser CliAnsiParser;

CliAnsiParser* cli_ansi_parser_alloc(void);
void cli_ansi_parser_free(CliAnsiParser* parser);

// Feeds one received byte. Not done while an escape sequence is incomplete; an unknown sequence
// completes as CliKeyUnrecognized, which callers ignore, and is consumed up to its final byte
// ("ESC [ 5 ~" leaves no "~" behind). Bytes 0x80 to 0xFF (UTF-8 text) are CliKeyUnrecognized too:
// the codes from 128 up name keys, never raw bytes.
CliAnsiParserResult cli_ansi_parser_feed(CliAnsiParser* parser, char c);

// To be called when no byte followed for a while (10 ms in the shell): a lone ESC completes as
// the Esc key; any other incomplete sequence is dropped (not done). Either way the parser starts
// afresh.
CliAnsiParserResult cli_ansi_parser_feed_timeout(CliAnsiParser* parser);

#ifdef __cplusplus
}
#endif
