/*
 * Runs each listed byte sequence through a fresh parser. Every byte but the last must leave the
 * sequence open, or every byte when the case ends on the quiet-period timeout. The final result
 * must match, and a following 'q' must come back as a plain key, showing the parser is back in its
 * initial state.
 */
#include "cli/cli_ansi.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cli_test_support.h"

namespace {

struct AnsiCase {
  const char* name;
  // Bytes are fed one at a time in order.
  std::string bytes;  // all but the last must leave the parser not done
  bool timeout;       // then the quiet period ends the sequence
  bool done;
  uint8_t modifiers;
  uint8_t key;
};

class CliAnsiParserTest : public testing::TestWithParam<AnsiCase> {};

TEST_P(CliAnsiParserTest, DecodesTheSequence) {
  // Copied into a static so the captureless body, which runs later on the device, can read the
  // case.
  static AnsiCase param;
  param = GetParam();
  cli_test::Boot([] {
    CliAnsiParser* parser = cli_ansi_parser_alloc();
    CliAnsiParserResult result{};
    for (size_t i = 0; i < param.bytes.size(); ++i) {
      result = cli_ansi_parser_feed(parser, param.bytes[i]);
      // With a timeout the sequence must still be open after its last byte; only the timeout may
      // close it.
      if (i + 1 < param.bytes.size() || param.timeout) {
        EXPECT_FALSE(result.is_done) << "after byte " << i;
      }
    }
    // A timeout turns a lone ESC into the Esc key; any other open sequence is dropped and reports
    // not done.
    if (param.timeout) result = cli_ansi_parser_feed_timeout(parser);
    EXPECT_EQ(result.is_done, param.done);
    if (param.done) {
      EXPECT_EQ(result.result.modifiers, param.modifiers);
      EXPECT_EQ(result.result.key, param.key);
    }
    // Whatever came before, the parser starts afresh.
    result = cli_ansi_parser_feed(parser, 'q');
    EXPECT_TRUE(result.is_done);
    EXPECT_EQ(result.result.key, 'q');
    EXPECT_EQ(result.result.modifiers, CliModKeyNo);
    cli_ansi_parser_free(parser);
  });
  cli_test::RunToEnd();
}

// For "\033[1;5C", '5' - '0' = 5, and 5 with bit 0 cleared is 4, the parser's Ctrl value; '3' and
// '9' give Alt and Meta the same way. In "\033[1~", '~' is neither ';' nor a parameter byte (0x7E
// is above 0x3F), so it is unrecognised. The second '3' of "\033[33~" turns the parameter into
// "other", so it is not Delete. Bytes from 0x80 up are never keys, even after ESC, where they also
// lose the Alt modifier.
INSTANTIATE_TEST_SUITE_P(
    Sequences, CliAnsiParserTest,
    testing::Values(
        AnsiCase{"PlainLetter", "a", false, true, CliModKeyNo, 'a'},
        AnsiCase{"CtrlC", "\x03", false, true, CliModKeyNo, CliKeyETX},
        AnsiCase{"LoneEscAfterQuiet", "\033", true, true, CliModKeyNo, CliKeyEsc},
        AnsiCase{"DoubleEsc", "\033\033", false, true, CliModKeyNo, CliKeyEsc},
        AnsiCase{"Up", "\033[A", false, true, CliModKeyNo, CliKeyUp},
        AnsiCase{"Down", "\033[B", false, true, CliModKeyNo, CliKeyDown},
        AnsiCase{"Right", "\033[C", false, true, CliModKeyNo, CliKeyRight},
        AnsiCase{"Left", "\033[D", false, true, CliModKeyNo, CliKeyLeft},
        AnsiCase{"End", "\033[F", false, true, CliModKeyNo, CliKeyEnd},
        AnsiCase{"Home", "\033[H", false, true, CliModKeyNo, CliKeyHome},
        AnsiCase{"UnknownFinal", "\033[Z", false, true, CliModKeyNo, CliKeyUnrecognized},
        AnsiCase{"CtrlRight", "\033[1;5C", false, true, CliModKeyCtrl, CliKeyRight},
        AnsiCase{"AltLeft", "\033[1;3D", false, true, CliModKeyAlt, CliKeyLeft},
        AnsiCase{"MetaUp", "\033[1;9A", false, true, CliModKeyMeta, CliKeyUp},
        AnsiCase{"OneWithoutSemicolon", "\033[1~", false, true, CliModKeyNo,
                 CliKeyUnrecognized},
        AnsiCase{"AltX", "\033x", false, true, CliModKeyAlt, 'x'},
        AnsiCase{"CutShortByQuiet", "\033[1;", true, false, 0, 0},
        AnsiCase{"Delete", "\033[3~", false, true, CliModKeyNo, CliKeyDelete},
        // Other numbered keys are consumed whole, their "~" included.
        AnsiCase{"PageUpIsConsumedWhole", "\033[5~", false, true, CliModKeyNo,
                 CliKeyUnrecognized},
        AnsiCase{"F5IsConsumedWhole", "\033[15~", false, true, CliModKeyNo, CliKeyUnrecognized},
        AnsiCase{"ThirtyThreeIsNotDelete", "\033[33~", false, true, CliModKeyNo,
                 CliKeyUnrecognized},
        AnsiCase{"BracketedPasteMarkIsConsumedWhole", "\033[200~", false, true, CliModKeyNo,
                 CliKeyUnrecognized},
        AnsiCase{"NumberedKeyCutShortByQuiet", "\033[3", true, false, 0, 0},
        // UTF-8 text bytes are no cursor keys ("\xe2\x82\xac" is the euro sign).
        AnsiCase{"TextByte0x81", "\x81", false, true, CliModKeyNo, CliKeyUnrecognized},
        AnsiCase{"TextByte0x82", "\x82", false, true, CliModKeyNo, CliKeyUnrecognized},
        AnsiCase{"TextByte0x86", "\x86", false, true, CliModKeyNo, CliKeyUnrecognized},
        AnsiCase{"TextByte0xFF", "\xff", false, true, CliModKeyNo, CliKeyUnrecognized},
        AnsiCase{"EscThenTextByte", "\033\x83", false, true, CliModKeyNo, CliKeyUnrecognized},
        AnsiCase{"QuietWithNothingPending", "", true, false, 0, 0}),
    [](const auto& info) { return info.param.name; });

}  // namespace
