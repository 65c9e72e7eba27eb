#include "cli/cli_ansi.h"

#include <stdlib.h>

#include "quor/core/quor_check.h"

namespace {

typedef enum {
  CliAnsiParserStateInitial = 0,
  CliAnsiParserStateEscape = 1,
  CliAnsiParserStateEscapeBrace = 2,
  CliAnsiParserStateEscapeBraceOne = 3,
  CliAnsiParserStateEscapeBraceOneSemicolon = 4,
  CliAnsiParserStateEscapeBraceOneSemicolonModifiers = 5,
  // "ESC [" then parameters other than the "1 ;" form, up to the final byte ("ESC [ 3 ~").
  CliAnsiParserStateEscapeBraceParameters = 6,
} CliAnsiParserState;

// A parameter that is not one plain digit.
constexpr uint8_t kOtherParameter = 0xFF;

bool is_digit(char c) { return c >= '0' && c <= '9'; }
// Bytes of a control sequence before its final byte: parameters and intermediates.
bool is_parameter_or_intermediate(char c) { return c >= 0x20 && c <= 0x3F; }

// A received byte as a key: bytes from 0x80 up are text, never the special keys those codes name.
uint8_t key_of_byte(char c) {
  const auto byte = static_cast<uint8_t>(c);
  return byte >= CliKeySpecial ? static_cast<uint8_t>(CliKeyUnrecognized) : byte;
}

CliKey key_of_final_byte(char c) {
  switch (c) {
    case 'A':
      return CliKeyUp;
    case 'B':
      return CliKeyDown;
    case 'C':
      return CliKeyRight;
    case 'D':
      return CliKeyLeft;
    case 'F':
      return CliKeyEnd;
    case 'H':
      return CliKeyHome;
    default:
      return CliKeyUnrecognized;
  }
}

CliAnsiParserResult not_done() { return CliAnsiParserResult{false, {CliModKeyNo, 0}}; }

CliAnsiParserResult done(uint8_t modifiers, uint8_t key) {
  return CliAnsiParserResult{true, {modifiers, key}};
}

}  // namespace

struct CliAnsiParser {
  CliAnsiParserState state;
  uint8_t modifiers;  // CliModKey, from "ESC [ 1 ; <n>"
  uint8_t parameter;  // "ESC [ <digit>": the digit, or kOtherParameter
};

extern "C" {

CliAnsiParser* cli_ansi_parser_alloc(void) {
  return static_cast<CliAnsiParser*>(malloc(sizeof(CliAnsiParser)));  // zero-filled: Initial
}

void cli_ansi_parser_free(CliAnsiParser* parser) {
  quor_check(parser);
  free(parser);
}

CliAnsiParserResult cli_ansi_parser_feed(CliAnsiParser* parser, char c) {
  quor_check(parser);
  switch (parser->state) {
    case CliAnsiParserStateInitial:
      if (c == CliKeyEsc) {
        parser->state = CliAnsiParserStateEscape;
        return not_done();
      }
      return done(CliModKeyNo, key_of_byte(c));

    case CliAnsiParserStateEscape:
      if (c == CliKeyEsc) {
        parser->state = CliAnsiParserStateInitial;
        return done(CliModKeyNo, CliKeyEsc);
      }
      if (c == '[') {
        parser->state = CliAnsiParserStateEscapeBrace;
        return not_done();
      }
      parser->state = CliAnsiParserStateInitial;
      if (key_of_byte(c) == CliKeyUnrecognized) return done(CliModKeyNo, CliKeyUnrecognized);
      return done(CliModKeyAlt, key_of_byte(c));

    case CliAnsiParserStateEscapeBrace:
      if (c == '1') {
        parser->state = CliAnsiParserStateEscapeBraceOne;
        return not_done();
      }
      if (is_parameter_or_intermediate(c)) {
        parser->parameter = is_digit(c) ? static_cast<uint8_t>(c - '0') : kOtherParameter;
        parser->state = CliAnsiParserStateEscapeBraceParameters;
        return not_done();
      }
      parser->state = CliAnsiParserStateInitial;
      return done(CliModKeyNo, key_of_final_byte(c));

    case CliAnsiParserStateEscapeBraceOne:
      if (c == ';') {
        parser->state = CliAnsiParserStateEscapeBraceOneSemicolon;
        return not_done();
      }
      if (is_parameter_or_intermediate(c)) {  // "ESC [ 1 5 ~" and the like
        parser->parameter = kOtherParameter;
        parser->state = CliAnsiParserStateEscapeBraceParameters;
        return not_done();
      }
      parser->state = CliAnsiParserStateInitial;
      return done(CliModKeyNo, CliKeyUnrecognized);

    case CliAnsiParserStateEscapeBraceOneSemicolon:
      // The terminal sends 1 + its modifier bits; with bit 0 cleared, "3", "5" and "9" are our
      // Alt, Ctrl and Meta.
      parser->modifiers = static_cast<uint8_t>((c - '0') & ~1);
      parser->state = CliAnsiParserStateEscapeBraceOneSemicolonModifiers;
      return not_done();

    case CliAnsiParserStateEscapeBraceOneSemicolonModifiers:
      parser->state = CliAnsiParserStateInitial;
      return done(parser->modifiers, key_of_final_byte(c));

    case CliAnsiParserStateEscapeBraceParameters:
      if (is_parameter_or_intermediate(c)) {
        parser->parameter = kOtherParameter;
        return not_done();
      }
      parser->state = CliAnsiParserStateInitial;
      // A byte that cannot be part of the sequence ends it unrecognised, and is dropped with it.
      if (c == '~' && parser->parameter == 3) return done(CliModKeyNo, CliKeyDelete);
      return done(CliModKeyNo, CliKeyUnrecognized);
  }
  quor_crash(QUOR_CRASH_CODE_CHECK);
}

CliAnsiParserResult cli_ansi_parser_feed_timeout(CliAnsiParser* parser) {
  quor_check(parser);
  const bool lone_escape = parser->state == CliAnsiParserStateEscape;
  parser->state = CliAnsiParserStateInitial;
  return lone_escape ? done(CliModKeyNo, CliKeyEsc) : not_done();
}

}  // extern "C"
