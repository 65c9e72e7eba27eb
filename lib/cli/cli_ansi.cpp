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
} CliAnsiParserState;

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
};

extern "C" {

CliAnsiParser* cli_ansi_parser_alloc(void) {
  return static_cast<CliAnsiParser*>(malloc(sizeof(CliAnsiParser)));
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
      return done(CliModKeyNo, static_cast<uint8_t>(c));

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
      return done(CliModKeyAlt, static_cast<uint8_t>(c));

    case CliAnsiParserStateEscapeBrace:
      if (c == '1') {
        parser->state = CliAnsiParserStateEscapeBraceOne;
        return not_done();
      }
      parser->state = CliAnsiParserStateInitial;
      return done(CliModKeyNo, key_of_final_byte(c));

    case CliAnsiParserStateEscapeBraceOne:
      if (c == ';') {
        parser->state = CliAnsiParserStateEscapeBraceOneSemicolon;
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
