/*
 * Tests that drive the shell the way a terminal would, through the cli_test helpers. Each test
 * hands a capture-less lambda to cli_test::Boot, builds a registry, opens a ShellSession, types
 * keys into its terminal and compares what the terminal receives, byte for byte, with the expected
 * echo, cursor moves and output. cli_test::RunToEnd then runs everything until it is finished.
 * Commands and tests share results through static variables, because the lambdas may capture
 * nothing. The cases cover the greeting, argument splitting, editing keys, the line-length bound,
 * history, the completion menu, built-ins, the ways a shell ends, command threads, output, nested
 * shells, notifications and freed memory.
 */
#include "cli_shell/cli_shell.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "cli/cli_command.h"
#include "cli_shell_line.h"
#include "cli_test_support.h"
#include "quor/core/quor_kernel.h"
#include "quor/core/quor_log.h"
#include "quor/core/quor_memmgr.h"
#include "quor/core/quor_thread.h"
#include "rtos/freertos.h"

namespace {

using cli_test::AddCommand;
using cli_test::ShellSession;

// What the terminal gets after every finished command: a fresh row and the prompt built from the
// text "917", which sessions use unless they are given nullptr.
const std::string kPrompt = "\r\n917>: ";

// Writes through the calling thread's standard output. A command with stdio attached reaches the
// terminal this way; one run with CliCommandFlagDontAttachStdio reaches the log instead.
void Print(const std::string& text) { quor_thread_stdout_write(text.data(), text.size()); }

// Prints "[<args>]".
void Say(PipeSide*, QuorString* args, void*) {
  // The brackets make empty arguments visible as "[]".
  Print("[" + std::string(quor_string_get_cstr(args)) + "]");
}

// Waits for Ctrl+C or a broken pipe.
void Wait(PipeSide* pipe, QuorString*, void*) {
  // The flush makes "waiting" reach the terminal before the command starts blocking.
  Print("waiting");
  quor_thread_stdout_flush();
  while (!cli_is_pipe_broken_or_is_etx_next_char(pipe)) quor_delay_tick(10);
  // Printed only once Ctrl+C or a broken pipe has ended the polling loop.
  Print("done");
}

// Every name gets the same handler, Say, so a test can tell which arguments ran but not which
// name.
CliRegistry* RegistryWith(std::initializer_list<const char*> names) {
  CliRegistry* registry = cli_registry_alloc();
  for (const char* name : names) AddCommand(registry, name, Say);
  return registry;
}

TEST(CliShellTest, GreetsWithTheMessageOfTheDayAndThePrompt) {
  cli_test::Boot([] {
    // The message of the day is printed as given, and the prompt follows it.
    ShellSession session(RegistryWith({}), "917", "Hello there\r\n");
    EXPECT_EQ(session.greeting(), "Hello there\r\n" + kPrompt);
  });
  cli_test::RunToEnd();
}

TEST(CliShellTest, WithoutAPromptTextThePromptIsTheBareMarker) {
  cli_test::Boot([] {
    // With nullptr as the prompt text, only the ">: " marker remains.
    ShellSession session(RegistryWith({}), nullptr);
    EXPECT_EQ(session.greeting(), "\r\n>: ");
  });
  cli_test::RunToEnd();
}

TEST(CliShellTest, AnEnteredLineRunsItsCommandOnAFreshLineThenPromptsAgain) {
  cli_test::Boot([] {
    ShellSession session(RegistryWith({"say"}));
    // Enter returns everything the terminal got: the echo of "say hi", "\r\n" for the carriage
    // return, the command's output and the next prompt.
    EXPECT_EQ(session.terminal().Enter("say hi\r"), "say hi\r\n[hi]" + kPrompt);
  });
  cli_test::RunToEnd();
}

TEST(CliShellTest, AnUnknownCommandIsNamedInRed) {
  cli_test::Boot([] {
    ShellSession session(RegistryWith({"say"}));
    // Only the first word is named in the error; the arguments "1 2" are dropped.
    EXPECT_EQ(session.terminal().Enter("nope 1 2\r"),
              "nope 1 2\r\n\033[31mcould not find command `nope`, try `help`\033[0m" + kPrompt);
  });
  cli_test::RunToEnd();
}

TEST(CliShellTest, AnEmptyOrBlankLineOnlyPromptsAgain) {
  cli_test::Boot([] {
    ShellSession session(RegistryWith({"say"}));
    // An empty line adds no echo of its own; only the prompt's own "\r\n" appears.
    EXPECT_EQ(session.terminal().Enter("\r"), kPrompt);
    // The blanks are echoed as typed, but the trimmed line is empty, so no command and no error
    // follows.
    EXPECT_EQ(session.terminal().Enter("  \r"), "  " + kPrompt);
    // A command with no arguments still runs; it gets an empty string.
    EXPECT_EQ(session.terminal().Enter("say\r"), "say\r\n[]" + kPrompt);
  });
  cli_test::RunToEnd();
}

struct ArgsCase {
  const char* line;
  const char* args;
};

TEST(CliShellTest, ArgumentsAreEverythingAfterTheFirstSpace) {
  // Static so that the capture-less command lambda can reach it.
  static std::vector<std::string> received;
  cli_test::Boot([] {
    CliRegistry* registry = cli_registry_alloc();
    AddCommand(registry, "args", [](PipeSide*, QuorString* args, void*) {
      // The arguments are never null, even when the line holds only the command name.
      ASSERT_NE(args, nullptr);
      received.push_back(quor_string_get_cstr(args));
    });
    ShellSession session(registry);
    const ArgsCase cases[] = {
        {"args", ""},
        {"args one", "one"},
        {"args  two spaces", " two spaces"},  // only one space is taken away
        {"  args lead  ", "lead"},              // the line is trimmed first
    };
    for (const ArgsCase& c : cases) {
      session.terminal().Enter(std::string(c.line) + "\r");
      ASSERT_FALSE(received.empty());
      EXPECT_EQ(received.back(), c.args) << c.line;
    }
    // Exactly one run per case: no line ran twice and none was skipped.
    EXPECT_EQ(received.size(), 4u);
  });
  cli_test::RunToEnd();
}

// --- Line editing -------------------------------------------------------------------------------

struct KeyCase {
  // Becomes the suffix of the generated test name.
  const char* name;
  std::string typed;     // typed first, its echo is not checked
  std::string keys;      // then these keys
  std::string expected;  // what the keys print
  std::string runs;      // the arguments of `say` after Enter
};

class CliShellKeyTest : public testing::TestWithParam<KeyCase> {};

TEST_P(CliShellKeyTest, EditsTheLineInPlace) {
  // Copied into statics because the Boot lambda cannot capture the parameter.
  static KeyCase param;
  static std::string ran;
  param = GetParam();
  cli_test::Boot([] {
    CliRegistry* registry = cli_registry_alloc();
    AddCommand(registry, "say", [](PipeSide*, QuorString* args, void*) {
      ran = quor_string_get_cstr(args);
    });
    ShellSession session(registry);
    // Brings the line and the cursor into the state that the keys then act on.
    session.terminal().Enter(param.typed);
    // Worked columns: the prompt "917>: " takes columns 1 to 6, so Home goes to column 7. After
    // "say ab", End goes to column 7 + 6 = 13. Ctrl+Left in "say one two" stops at the start of
    // "two", column 7 + 8 = 15.
    EXPECT_EQ(session.terminal().Enter(param.keys), param.expected);
    // Enter runs the edited line, so `ran` shows the line as the keys left it.
    session.terminal().Enter("\r");
    EXPECT_EQ(ran, param.runs);
  });
  cli_test::RunToEnd();
}

// The prompt "917>: " is 6 columns wide; "\033[<n>G" columns count from 1.
INSTANTIATE_TEST_SUITE_P(
    Keys, CliShellKeyTest,
    testing::Values(
        KeyCase{"Left", "say ab", "\033[D", "\033[1D", "ab"},
        KeyCase{"RightAtTheEndDoesNothing", "say ab", "\033[C", "", "ab"},
        KeyCase{"LeftThenRight", "say ab", "\033[D\033[C", "\033[1D\033[1C", "ab"},
        KeyCase{"Home", "say ab", "\033[H", "\033[7G", "ab"},
        KeyCase{"End", "say ab", "\033[H\033[F", "\033[7G\033[13G", "ab"},
        KeyCase{"InsertInTheMiddle", "say ac", "\033[Db", "\033[1D\033[4hb\033[4l", "abc"},
        KeyCase{"BackspaceAtTheEnd", "say abc", "\b", "\033[1D\033[0K", "ab"},
        KeyCase{"DeleteInTheMiddle", "say abc", "\033[D\x7f", "\033[1D\033[1Dc\033[0K\033[1D",
                "ac"},
        KeyCase{"BackspaceAtColumnZeroRingsTheBell", "", "\x7f", "\x07", ""},
        KeyCase{"BackspaceAtTheStartOfALine", "say x", "\033[H\b", "\033[7G\x07", "x"},
        KeyCase{"CtrlLeftToTheStartOfTheWord", "say one two", "\033[1;5D", "\033[15G", "one two"},
        KeyCase{"CtrlLeftInsideTheFirstWordGoesHome", "say", "\033[D\033[1;5D", "\033[1D\033[7G",
                ""},
        KeyCase{"CtrlRightToTheEndOfTheWord", "say one two", "\033[H\033[1;5C", "\033[7G\033[10G",
                "one two"},
        KeyCase{"CtrlLeftOverSpaces", "say a  ", "\033[1;5D", "\033[12G", "a"},
        KeyCase{"ClearScreenRedrawsPromptAndLine", "say ab", "\f",
                "\033[2J\033[3J\033[1;1H917>: say ab\033[13G", "ab"},
        KeyCase{"AltXIsIgnored", "say a", "\033x", "", "a"},
        KeyCase{"UnknownSequenceIsIgnored", "say a", "\033[Z", "", "a"},
        KeyCase{"LoneEscWithTheMenuClosedIsIgnored", "say a", "\033", "", "a"},
        KeyCase{"DeleteKeyRemovesTheCharacterUnderTheCursor", "say abc", "\033[D\033[D\033[3~",
                "\033[1D\033[1Dc\033[0K\033[1D", "ac"},
        KeyCase{"DeleteKeyAtTheEndRingsTheBell", "say ab", "\033[3~", "\x07", "ab"},
        KeyCase{"OtherNumberedKeysLeaveNothingBehind", "say ab", "\033[5~\033[15~\033[2~", "",
                "ab"},
        // "\xe2\x82\xac" is the euro sign; 0x82 is not the Right key.
        KeyCase{"TextBytesAboveAsciiAreNoCursorKeys", "say ab", "\033[D\xe2\x82\xac\x81\x86",
                "\033[1D", "ab"}),
    [](const auto& info) { return info.param.name; });

// Ctrl+C echoes "^C" and prompts again. The carriage return that follows finds an empty line, so
// "say abc" was dropped rather than kept.
TEST(CliShellTest, CtrlCDropsTheLineAndPromptsAgain) {
  static int runs = 0;
  cli_test::Boot([] {
    CliRegistry* registry = cli_registry_alloc();
    AddCommand(registry, "say", [](PipeSide*, QuorString*, void*) { ++runs; });
    ShellSession session(registry);
    session.terminal().Enter("say abc");
    EXPECT_EQ(session.terminal().Enter("\x03"), "^C" + kPrompt);
    EXPECT_EQ(session.terminal().Enter("\r"), kPrompt);
    // The dropped line never ran.
    EXPECT_EQ(runs, 0);
  });
  cli_test::RunToEnd();
}

// --- Line length ------------------------------------------------------------------------------

TEST(CliShellTest, AnEndlessLineStopsAtItsLimitWithTheBellAndTheHeapStaysBounded) {
  static std::string ran;
  static size_t heap_lost = 0;
  cli_test::Boot([] {
    CliRegistry* registry = cli_registry_alloc();
    AddCommand(registry, "say", [](PipeSide*, QuorString* args, void*) {
      ran = quor_string_get_cstr(args);
    });
    ShellSession session(registry);
    // Measured after the session is set up, so only memory taken by the growing line counts.
    const size_t heap_before = memmgr_get_free_heap();
    session.terminal().Enter("say ");
    std::string echoed;
    const std::string chunk(500, 'x');
    // 40 chunks of 500 characters make 20,000 keys. The echo of every chunk is collected.
    for (int i = 0; i < 40; ++i) echoed += session.terminal().Enter(chunk, 5);  // 20,000 keys
    // Collects the echo of the keys the shell had not yet handled when the last chunk was sent.
    echoed += session.terminal().Read(100);  // what the shell was still working through
    heap_lost = heap_before - memmgr_get_free_heap();
    // "say " already takes 4 of the 2048 characters, so 2044 'x' fit. Each of the remaining 20000
    // - 2044 = 17956 keys rings the bell instead of being echoed.
    const size_t room = CLI_SHELL_LINE_MAX_LENGTH - 4;
    EXPECT_EQ(echoed, std::string(room, 'x') + std::string(20000 - room, '\x07'));
    session.terminal().Enter("\r");
  });
  cli_test::RunToEnd();
  // Checked after RunToEnd, once the command has run: it got exactly the 2044 characters that fit.
  EXPECT_EQ(ran, std::string(CLI_SHELL_LINE_MAX_LENGTH - 4, 'x'));
  // The line's buffer (half again its length) and little else.
  EXPECT_LT(heap_lost, CLI_SHELL_LINE_MAX_LENGTH * 2);
}

// --- History ------------------------------------------------------------------------------------

const std::string kUp = "\033[A";
const std::string kDown = "\033[B";

// A line recalled from the history is redrawn whole from column 1: the prompt, then the line, then
// a clear to the end of the row.
std::string Shown(const std::string& line) { return "\033[1G917>: " + line + "\033[0K"; }

// The unentered "say c" is kept as the line being edited. Down from the newest history entry shows
// it again, and Up at the oldest or Down at the edited line prints nothing.
TEST(CliShellHistoryTest, UpAndDownWalkThroughThePreviousCommands) {
  cli_test::Boot([] {
    ShellSession session(RegistryWith({"say"}));
    cli_test::Terminal& terminal = session.terminal();
    terminal.Enter("say a\r");
    terminal.Enter("say b\r");
    terminal.Enter("say c");  // being edited, not entered
    EXPECT_EQ(terminal.Enter(kUp), Shown("say b"));
    EXPECT_EQ(terminal.Enter(kUp), Shown("say a"));
    EXPECT_EQ(terminal.Enter(kUp), "");  // the oldest
    EXPECT_EQ(terminal.Enter(kDown), Shown("say b"));
    EXPECT_EQ(terminal.Enter(kDown), Shown("say c"));
    EXPECT_EQ(terminal.Enter(kDown), "");
    // Picked from the history and edited: the edit runs, the entry stays as it was.
    terminal.Enter(kUp + "!\r");
    EXPECT_EQ(terminal.Enter(kUp), Shown("say b!"));
    EXPECT_EQ(terminal.Enter(kUp), Shown("say b"));
  });
  cli_test::RunToEnd();
}

TEST(CliShellHistoryTest, ACommandEnteredAgainIsKeptOnceAsTheMostRecent) {
  cli_test::Boot([] {
    ShellSession session(RegistryWith({"say"}));
    cli_test::Terminal& terminal = session.terminal();
    terminal.Enter("say a\r");
    terminal.Enter("say b\r");
    // Picking "say a" and running it moves it to the front. Typing "say b" again then moves b back
    // to the front. Only two entries remain, so neither command was stored twice.
    EXPECT_EQ(terminal.Enter(kUp + kUp + "\r"), Shown("say b") + Shown("say a") + "\r\n[a]" + kPrompt);
    terminal.Enter("say b\r");  // typed again rather than picked
    EXPECT_EQ(terminal.Enter(kUp), Shown("say b"));
    EXPECT_EQ(terminal.Enter(kUp), Shown("say a"));
    EXPECT_EQ(terminal.Enter(kUp), "");
  });
  cli_test::RunToEnd();
}

// Ten history entries include the line being edited, so of 12 commands only "say 11" down to "say
// 3" remain, which is nine.
TEST(CliShellHistoryTest, KeepsTheNineMostRecentCommands) {
  cli_test::Boot([] {
    ShellSession session(RegistryWith({"say"}));
    cli_test::Terminal& terminal = session.terminal();
    for (int i = 0; i < 12; ++i) terminal.Enter("say " + std::to_string(i) + "\r");
    for (int i = 11; i >= 3; --i) EXPECT_EQ(terminal.Enter(kUp), Shown("say " + std::to_string(i)));
    EXPECT_EQ(terminal.Enter(kUp), "");
  });
  cli_test::RunToEnd();
}

// With a budget of 4096: "d" and "e" take 2 × 2004 = 4008 characters, and "say short" adds 9, for
// 4017. Adding "c" as well would make 6021, so it and the older entries are dropped.
TEST(CliShellHistoryTest, LongCommandsAreKeptOnlyWithinTheHistoryBudget) {
  cli_test::Boot([] {
    ShellSession session(RegistryWith({"say"}));
    cli_test::Terminal& terminal = session.terminal();
    // Each command is 2004 characters: two fit the budget (with a short one), three do not.
    auto command = [](char last) { return "say " + std::string(1999, 'x') + last; };
    for (char last : std::string("abcde")) {
      // The command goes in as pieces of 500 characters; the last piece holds the remaining 4. At
      // 2004 characters it stays under the 2048 line limit, so it is kept whole.
      for (size_t at = 0; at < 2004; at += 500) terminal.Enter(command(last).substr(at, 500), 5);
      terminal.Enter("\r", 50);
    }
    terminal.Enter("say short\r");
    EXPECT_EQ(terminal.Enter(kUp), Shown("say short"));
    EXPECT_EQ(terminal.Enter(kUp), Shown(command('e')));
    EXPECT_EQ(terminal.Enter(kUp), Shown(command('d')));
    EXPECT_EQ(terminal.Enter(kUp), "");  // the older long ones are gone
  });
  cli_test::RunToEnd();
}

// --- Completions --------------------------------------------------------------------------------

TEST(CliShellCompletionTest, OneMatchCompletesInPlaceWithoutAMenu) {
  cli_test::Boot([] {
    ShellSession session(RegistryWith({"uptime", "say"}));
    // A single match rewrites the word from column 7, the start of the line, and clears the rest
    // of the row. No space is added, which is why " x" is typed afterwards.
    EXPECT_EQ(session.terminal().Enter("upt\t"), "upt\033[7Guptime\033[0K");
    EXPECT_EQ(session.terminal().Enter(" x\r"), " x\r\n[x]" + kPrompt);
  });
  cli_test::RunToEnd();
}

struct NoMatchCase {
  const char* name;
  const char* typed;
  const char* cursor_column;
};

class CliShellNoCompletionTest : public testing::TestWithParam<NoMatchCase> {};

// The message goes on the row below, in red. Everything under it is cleared, and the cursor goes
// back up one row to its column.
TEST_P(CliShellNoCompletionTest, ShowsNoCompletionsInRed) {
  static NoMatchCase param;
  param = GetParam();
  cli_test::Boot([] {
    ShellSession session(RegistryWith({"say", "sail"}));
    session.terminal().Enter(param.typed);
    // Worked columns: "zz" leaves the cursor at 6 + 2 + 1 = 9, and "say s" at 6 + 5 + 1 = 12.
    // Inside the arguments nothing is completed, even though "say" and "sail" both start with "s".
    EXPECT_EQ(session.terminal().Enter("\t"), std::string("\n\r\033[31mno completions\033[0m\033[0J\033[1A\033[") +
                                                  param.cursor_column + "G");
    // Any other key closes the message and goes on to the line.
    EXPECT_EQ(session.terminal().Enter("z"), std::string("\033[") + param.cursor_column +
                                                 "G\033[0J\033[" + param.cursor_column + "Gz");
  });
  cli_test::RunToEnd();
}

INSTANTIATE_TEST_SUITE_P(Cases, CliShellNoCompletionTest,
                         testing::Values(NoMatchCase{"NoCommandMatches", "zz", "9"},
                                         NoMatchCase{"AfterASpaceInTheArguments", "say s", "12"}),
                         [](const auto& info) { return info.param.name; });

const std::string kHello = "hello                         ";  // "%-30s"
const std::string kHelp = "help                          ";

// The first entry starts highlighted (reverse video). Tab redraws it plain at column 1 and the
// second entry highlighted at column 31, since every entry is 30 columns wide.
TEST(CliShellCompletionTest, SeveralMatchesOpenAMenuThatTabAndEnterWorkThrough) {
  cli_test::Boot([] {
    // "hello" from the shell's registry, "help" from the built-ins: in that order.
    ShellSession session(RegistryWith({"hello", "say"}));
    cli_test::Terminal& terminal = session.terminal();
    EXPECT_EQ(terminal.Enter("he\t"),
              "he\n\r\033[7m" + kHello + "\033[0m" + kHelp + "\033[0J\033[1A\033[9G");
    EXPECT_EQ(terminal.Enter("\t"), "\n\r\033[1G" + kHello + "\033[1G\033[31G\033[7m" + kHelp +
                                        "\033[0m\033[1A\033[9G");
    // Enter takes the highlighted "help" into the line from column 7, puts the cursor at 6 + 4 + 1
    // = 11 and clears the menu below. Only the next Enter runs the command.
    EXPECT_EQ(terminal.Enter("\r"), "\033[7Ghelp\033[0K\033[11G\033[0J\033[11G");
    const std::string listing = terminal.Enter("\r");
    EXPECT_EQ(listing.rfind("\r\nAvailable commands:", 0), 0u) << listing;
  });
  cli_test::RunToEnd();
}

// A lone Esc could be the start of a key sequence, so the menu stays open until the input has been
// quiet for a while.
TEST(CliShellCompletionTest, EscClosesTheMenuOnlyAfterTheQuietPeriod) {
  cli_test::Boot([] {
    ShellSession session(RegistryWith({"hello"}));
    cli_test::Terminal& terminal = session.terminal();
    terminal.Enter("he\t");
    terminal.Type("\033");
    // Nothing yet within the first read's wait.
    EXPECT_EQ(terminal.Read(5), "");  // could still be the start of a sequence
    // Closing the menu returns the cursor to column 9, clears below and returns to column 9 again.
    EXPECT_EQ(terminal.Read(20), "\033[9G\033[0J\033[9G");
  });
  cli_test::RunToEnd();
}

// Starts searching at position 2 to skip the echo of the typed "c_". Collects each three-character
// name in the order it appears in the menu output, which is the menu's order.
std::vector<std::string> MenuNames(const std::string& menu) {
  std::vector<std::string> names;
  for (size_t at = menu.find("c_", 2); at != std::string::npos; at = menu.find("c_", at + 1)) {
    names.push_back(menu.substr(at, 3));
  }
  return names;
}

// Pads a name to the 30-column menu field; the name must be at most 30 characters.
std::string Padded(const std::string& name) { return name + std::string(30 - name.size(), ' '); }

TEST(CliShellCompletionTest, ArrowsMoveThroughTheColumnsAndWrap) {
  static std::string ran;
  cli_test::Boot([] {
    CliRegistry* registry = cli_registry_alloc();
    // Static so the name pointers outlive the loop. Each name is also the command's context, so
    // `ran` tells which command ran.
    static const char* const kNames[] = {"c_a", "c_b", "c_c", "c_d"};
    for (const char* name : kNames) {
      AddCommand(
          registry, name, [](PipeSide*, QuorString*, void* context) {
            ran = static_cast<const char*>(context);
          },
          0, const_cast<char*>(name));
    }
    ShellSession session(registry);
    cli_test::Terminal& terminal = session.terminal();
    // Two rows: entries 0 1 2, then 3.
    const std::vector<std::string> names = MenuNames(terminal.Enter("c_\t"));
    // All four names are listed, because the prefix "c_" matches each of them.
    ASSERT_EQ(names.size(), 4u);
    // Left from the first entry wraps to the last, one row down.
    EXPECT_EQ(terminal.Enter("\033[D"), "\n\r\033[1G" + Padded(names[0]) +
                                             "\033[1G\033[1B\033[1G\033[7m" + Padded(names[3]) +
                                             "\033[0m\033[2A\033[9G");
    // Up: 3 -> 0; from the top of the first column to the bottom of the last: 0 -> 2; Down from
    // the bottom of the last column to the top of the first: 2 -> 0; 0 -> 3; from the bottom of
    // the first column to the top of the second: 3 -> 1.
    terminal.Enter("\033[A\033[A\033[B\033[B\033[B");
    // The first Enter takes the highlighted entry into the line; the second runs it.
    terminal.Enter("\r\r");
    EXPECT_EQ(ran, names[1]);
  });
  cli_test::RunToEnd();
}

// --- Built-in commands -------------------------------------------------------------------------

const std::string kListingStart = "Available commands:\r\n\033[32m";
const std::string kListingEnd = "\033[0m\r\nFind out more: ";

// The names of a listing, row by row.
std::vector<std::vector<std::string>> ListingRows(const std::string& output) {
  const size_t start = output.find(kListingStart);
  const size_t end = output.find(kListingEnd);
  EXPECT_NE(start, std::string::npos) << output;
  EXPECT_NE(end, std::string::npos) << output;
  std::string body = output.substr(start + kListingStart.size(), end - start - kListingStart.size());
  std::vector<std::vector<std::string>> rows;
  while (!body.empty()) {
    const size_t line_end = body.find("\r\n");
    const std::string row = body.substr(0, line_end);
    body = line_end == std::string::npos ? "" : body.substr(line_end + 2);
    // Every name sits in a field padded to exactly 30 columns, so a row's length is a multiple of
    // 30.
    EXPECT_EQ(row.size() % 30, 0u) << "[" << row << "]";
    std::vector<std::string> names;
    for (size_t at = 0; at < row.size(); at += 30) {
      std::string name = row.substr(at, 30);
      // A field of only spaces becomes empty, because npos + 1 wraps to 0.
      name.erase(name.find_last_not_of(' ') + 1);
      names.push_back(name);
    }
    rows.push_back(names);
  }
  return rows;
}

// Seven names, four from the shell's registry and three built-ins, fill rows of 3, 3 and 1. The
// order within a registry is not fixed, so the tests compare multisets.
TEST(CliShellBuiltinTest, HelpBreaksTheLineAfterEveryThirdNameAcrossBothRegistries) {
  cli_test::Boot([] {
    ShellSession session(RegistryWith({"g_one", "g_two", "g_three", "g_four"}));
    const std::string output = session.terminal().Enter("help\r");
    // The echo of "help\r\n" comes directly before the listing.
    EXPECT_EQ(output.rfind("help\r\n" + kListingStart, 0), 0u) << output;
    EXPECT_NE(output.find(kListingEnd + "https://"), std::string::npos) << output;
    // The listing ends, like any command, with the next prompt.
    EXPECT_EQ(output.substr(output.size() - kPrompt.size()), kPrompt);
    const auto rows = ListingRows(output);
    ASSERT_EQ(rows.size(), 3u);
    ASSERT_EQ(rows[0].size(), 3u);
    ASSERT_EQ(rows[1].size(), 3u);
    ASSERT_EQ(rows[2].size(), 1u);
    // The shell's registry first, then its built-ins.
    std::multiset<std::string> global(rows[0].begin(), rows[0].end());
    global.insert(rows[1][0]);
    EXPECT_EQ(global, (std::multiset<std::string>{"g_one", "g_two", "g_three", "g_four"}));
    EXPECT_EQ((std::multiset<std::string>{rows[1][1], rows[1][2], rows[2][0]}),
              (std::multiset<std::string>{"help", "?", "exit"}));
  });
  cli_test::RunToEnd();
}

TEST(CliShellBuiltinTest, QuestionMarkListsLikeHelpAndAGlobalCommandShadowsABuiltin) {
  static bool global_help_ran = false;
  cli_test::Boot([] {
    {
      ShellSession session(RegistryWith({"say"}));
      const std::string help = session.terminal().Enter("help\r");
      const std::string question = session.terminal().Enter("?\r");
      // "help" and "?" differ only in their echo, 4 characters against 1, so the rest of the
      // output must match.
      EXPECT_EQ(help.substr(4), question.substr(1));
    }
    CliRegistry* registry = cli_registry_alloc();
    AddCommand(registry, "help", [](PipeSide*, QuorString*, void*) { global_help_ran = true; });
    ShellSession session(registry);
    // The registry's "help" runs instead of the built-in: it prints nothing, and no listing
    // appears.
    EXPECT_EQ(session.terminal().Enter("help\r"), "help\r\n" + kPrompt);
    EXPECT_TRUE(global_help_ran);
  });
  cli_test::RunToEnd();
}

struct ExitCase {
  const char* name;
  const char* keys;
  const char* expected;
};

class CliShellExitTest : public testing::TestWithParam<ExitCase> {};

TEST_P(CliShellExitTest, EndsTheShellWithoutAnotherPrompt) {
  static ExitCase param;
  param = GetParam();
  cli_test::Boot([] {
    // Debug level, so the shell's "Started" and "Stopped" log lines are written and can be found
    // after the run.
    quor_log_set_level(QuorLogLevelDebug);
    ShellSession session(RegistryWith({"say"}));
    session.terminal().Type(param.keys);
    // Each way of ending the shell prints its echo and nothing after it, not even a prompt.
    session.Join();  // returns only once the shell's thread ended
    EXPECT_EQ(session.terminal().Read(), param.expected);
    // The shell freed its own side of the pipe when it ended, which leaves the terminal's side
    // broken.
    EXPECT_EQ(pipe_state(session.terminal().side()), PipeStateBroken);  // the shell freed its end
  });
  cli_test::RunToEnd();
  EXPECT_NE(cli_test::Log().find("[D][CliShell] \033[0mStarted\r\n"), std::string::npos);
  EXPECT_NE(cli_test::Log().find("[D][CliShell] \033[0mStopped\r\n"), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(Ways, CliShellExitTest,
                         testing::Values(ExitCase{"Exit", "exit\r", "exit\r\n"},
                                         ExitCase{"ExitWithArguments", "exit now\r",
                                                  "exit now\r\n"},
                                         ExitCase{"CtrlD", "say\x04", "say^D"}),
                         [](const auto& info) { return info.param.name; });

// Both lines were already waiting when the hangup came, and both ran in order before the shell
// ended.
TEST(CliShellTest, AHangupEndsTheShellAfterTheInputStillWaitingWasRun) {
  static std::string ran;
  cli_test::Boot([] {
    CliRegistry* registry = cli_registry_alloc();
    AddCommand(registry, "say", [](PipeSide*, QuorString* args, void*) {
      ran += quor_string_get_cstr(args);
    });
    ShellSession session(registry);
    session.terminal().Type("say last\rsay words\r");
    session.Hangup();
    session.Join();
    EXPECT_EQ(ran, "lastwords");
  });
  cli_test::RunToEnd();
}

// The terminal's side is freed before the start, so the shell ends without calling the greeting
// callback.
TEST(CliShellTest, AShellOnABrokenPipeEndsAtOnce) {
  cli_test::Boot([] {
    PipeSideBundle pipe = pipe_alloc(64, 1);
    pipe_free(pipe.alices_side);
    CliShell* shell = cli_shell_alloc([](void*) { ADD_FAILURE() << "no greeting expected"; },
                                      nullptr, pipe.bobs_side, RegistryWith({}), nullptr);
    // The shell frees its side of the pipe as it ends, so the test frees only the shell.
    cli_shell_free_pipe_on_exit(shell);
    cli_shell_start(shell);
    cli_shell_join(shell);
    cli_shell_free(shell);
  });
  cli_test::RunToEnd();
}

// The prompt may be set only before cli_shell_start. Setting it afterwards fails a quor_check,
// which crashes the run.
TEST(CliShellTest, SettingThePromptAfterTheStartCrashes) {
  cli_test::Boot([] {
    PipeSideBundle pipe = pipe_alloc(64, 1);
    CliShell* shell =
        cli_shell_alloc([](void*) {}, nullptr, pipe.bobs_side, RegistryWith({}), nullptr);
    cli_shell_start(shell);
    cli_shell_set_prompt(shell, "late");
  });
  cli_test::RunExpectingCrash("quor_check failed");
}

// --- Running commands ---------------------------------------------------------------------------

TEST(CliShellCommandTest, AnExclusiveCommandRunsOnceAcrossShells) {
  cli_test::Boot([] {
    CliRegistry* registry = cli_registry_alloc();
    AddCommand(registry, "solo", Wait, CliCommandFlagExclusive);
    ShellSession first(registry);
    ShellSession second(registry);
    EXPECT_EQ(first.terminal().Enter("solo\r"), "solo\r\nwaiting");
    EXPECT_EQ(second.terminal().Enter("solo\r"),
              "solo\r\n\033[31mcommand `solo` can only be run once, try closing other instances "
              "of the CLI shell\033[0m" +
                  kPrompt);
    EXPECT_EQ(first.terminal().Enter("\x03"), "done" + kPrompt);
    EXPECT_EQ(second.terminal().Enter("solo\r"), "solo\r\nwaiting");
    EXPECT_EQ(second.terminal().Enter("\x03"), "done" + kPrompt);
  });
  cli_test::RunToEnd();
}

struct ThreadCase {
  const char* name;
  uint32_t flags;
  const char* thread;
};

class CliShellThreadTest : public testing::TestWithParam<ThreadCase> {};

// By default a command runs on its own thread, named after the command, whether or not stdio is
// attached. CliCommandFlagUseShellThread runs it on the "CliShell" thread. pcTaskGetName(nullptr)
// reads the name of the calling thread.
TEST_P(CliShellThreadTest, RunsTheCommandOnItsOwnThreadUnlessAskedNotTo) {
  static ThreadCase param;
  static std::string thread;
  param = GetParam();
  cli_test::Boot([] {
    CliRegistry* registry = cli_registry_alloc();
    AddCommand(
        registry, "whoami",
        [](PipeSide*, QuorString*, void*) { thread = pcTaskGetName(nullptr); }, param.flags);
    ShellSession session(registry);
    // "whoami" prints nothing, so only the echo and the prompt appear.
    EXPECT_EQ(session.terminal().Enter("whoami\r"), "whoami\r\n" + kPrompt);
    EXPECT_EQ(thread, param.thread);
  });
  cli_test::RunToEnd();
}

INSTANTIATE_TEST_SUITE_P(
    Flags, CliShellThreadTest,
    testing::Values(ThreadCase{"Default", CliCommandFlagDefault, "whoami"},
                    ThreadCase{"DontAttachStdio", CliCommandFlagDontAttachStdio, "whoami"},
                    ThreadCase{"UseShellThread", CliCommandFlagUseShellThread, "CliShell"}),
    [](const auto& info) { return info.param.name; });

// While the command reads standard input, the shell neither echoes nor decodes what is typed:
// "x\033[" arrives raw as the three bytes read.
TEST(CliShellCommandTest, TheCommandReadsTheTerminalWhileTheShellWaits) {
  cli_test::Boot([] {
    CliRegistry* registry = cli_registry_alloc();
    AddCommand(registry, "ask", [](PipeSide*, QuorString*, void*) {
      char answer[3];
      const size_t got = quor_thread_stdin_read(answer, 3, QuorWaitForever);
      Print("got " + std::string(answer, got));
    });
    ShellSession session(registry);
    EXPECT_EQ(session.terminal().Enter("ask\r"), "ask\r\n");
    EXPECT_EQ(session.terminal().Enter("x\033"), "");  // neither echoed nor decoded
    EXPECT_EQ(session.terminal().Enter("["), "got x\033[" + kPrompt);
    // Once the command has returned, the shell echoes typing again; "A" alone is not a key
    // sequence.
    EXPECT_EQ(session.terminal().Enter("A"), "A");  // the shell has the terminal back
  });
  cli_test::RunToEnd();
}

// Without stdio, Print goes to the log, and only pipe_send reaches the terminal.
TEST(CliShellCommandTest, WithoutStdioTheCommandPrintsToTheLogAndWritesThePipeItself) {
  cli_test::Boot([] {
    CliRegistry* registry = cli_registry_alloc();
    AddCommand(
        registry, "raw",
        [](PipeSide* pipe, QuorString*, void*) {
          Print("to the log\r\n");
          pipe_send(pipe, "to the pipe", 11);
        },
        CliCommandFlagDontAttachStdio);
    ShellSession session(registry);
    EXPECT_EQ(session.terminal().Enter("raw\r"), "raw\r\nto the pipe" + kPrompt);
  });
  cli_test::RunToEnd();
  EXPECT_NE(cli_test::Log().find("to the log\r\n"), std::string::npos);
}

class CliShellOutputTest : public testing::TestWithParam<size_t> {};

// `size` is static so the capture-less command lambda can read it.
TEST_P(CliShellOutputTest, EveryByteOfACommandsOutputReachesTheTerminal) {
  static size_t size;
  size = GetParam();
  cli_test::Boot([] {
    CliRegistry* registry = cli_registry_alloc();
    AddCommand(registry, "spill", [](PipeSide*, QuorString*, void*) {
      std::string text;
      for (size_t i = 0; i < size; ++i) text.push_back(static_cast<char>('a' + i % 26));
      Print(text);
    });
    ShellSession session(registry);
    // Each byte must arrive in order; the letters repeat a to z so that lost or repeated bytes
    // show.
    const std::string output = session.terminal().Enter("spill\r", 200);
    std::string expected = "spill\r\n";
    for (size_t i = 0; i < size; ++i) expected.push_back(static_cast<char>('a' + i % 26));
    EXPECT_EQ(output, expected + kPrompt);
  });
  cli_test::RunToEnd();
}

// 200 bytes fit the pipe; 5000 do not, so the command waits for the terminal to read.
INSTANTIATE_TEST_SUITE_P(Sizes, CliShellOutputTest, testing::Values(200u, 5000u));

// The nested shell runs on the command's pipe with its own registry, greeting and prompt "in". Its
// registry does not know "nest". "exit" ends only the nested shell, so the outer prompt returns
// and "nest" can open it again.
TEST(CliShellCommandTest, ACommandCanRunANestedShellOnItsPipe) {
  cli_test::Boot([] {
    CliRegistry* registry = cli_registry_alloc();
    AddCommand(registry, "nest", [](PipeSide* pipe, QuorString*, void*) {
      CliRegistry* inner = RegistryWith({"inner"});
      CliShell* shell = cli_shell_alloc([](void*) { Print("nested\r\n"); }, nullptr, pipe, inner,
                                        nullptr);
      cli_shell_set_prompt(shell, "in");
      cli_shell_start(shell);
      cli_shell_join(shell);
      cli_shell_free(shell);
      cli_registry_free(inner);
    });
    ShellSession session(registry);
    EXPECT_EQ(session.terminal().Enter("nest\r"), "nest\r\nnested\r\n\r\nin>: ");
    EXPECT_EQ(session.terminal().Enter("inner x\r"), "inner x\r\n[x]\r\nin>: ");
    EXPECT_EQ(session.terminal().Enter("nest\r"),
              "nest\r\n\033[31mcould not find command `nest`, try `help`\033[0m\r\nin>: ");
    EXPECT_EQ(session.terminal().Enter("exit\r"), "exit\r\n" + kPrompt);
    EXPECT_EQ(session.terminal().Enter("nest\r"), "nest\r\nnested\r\n\r\nin>: ");
    // Ctrl+D ends the nested shell that the last "nest" opened.
    session.terminal().Enter("\x04");
  });
  cli_test::RunToEnd();
}

// --- Notifications ------------------------------------------------------------------------------

TEST(CliShellNotificationTest, PrintsOneTaggedLinePerPartAndRedrawsTheLine) {
  cli_test::Boot([] {
    ShellSession session(RegistryWith({"say"}));
    session.terminal().Enter("say ab\033[D");
    QuorString* text = quor_string_alloc_set_str("one\r\ntwo");
    cli_shell_notification_print(session.shell(), text);
    quor_string_free(text);
    EXPECT_EQ(session.terminal().Read(),
              "\033[1G\033[96m[917]\033[0m one\033[0m\033[0K\r\n"
              "\033[96m[917]\033[0m two\033[0m\033[0K\r\n"
              "\033[1G917>: say ab\033[0K\033[12G");
  });
  cli_test::RunToEnd();
}

// Without a prompt text the tag reads "notification". The prompt ">: " is 3 columns wide, so after
// "he" the cursor is at column 6. The open menu is redrawn below the line.
TEST(CliShellNotificationTest, AnOpenMenuIsRedrawnAndAShellWithoutPromptTagsItNotification) {
  cli_test::Boot([] {
    ShellSession session(RegistryWith({"hello"}), nullptr);
    session.terminal().Enter("he\t");
    QuorString* text = quor_string_alloc_set_str("ping");
    cli_shell_notification_print(session.shell(), text);
    quor_string_free(text);
    EXPECT_EQ(session.terminal().Read(),
              "\033[1G\033[96m[notification]\033[0m ping\033[0m\033[0K\r\n"
              "\033[1G>: he\033[0K\033[6G"
              "\n\r\033[7m" + kHello + "\033[0m" + kHelp + "\033[0J\033[1A\033[6G");
  });
  cli_test::RunToEnd();
}

// --- Resources ----------------------------------------------------------------------------------

TEST(CliShellTest, AFinishedSessionGivesBackAllItsMemory) {
  static size_t heap_before;
  static size_t heap_after;
  cli_test::Boot([] {
    CliRegistry* registry = RegistryWith({"say", "hello"});
    heap_before = memmgr_get_free_heap();
    {
      ShellSession session(registry);
      cli_test::Terminal& terminal = session.terminal();
      for (int i = 0; i < 12; ++i) terminal.Enter("say " + std::to_string(i) + "\r");
      // Tab opens the menu, Tab moves the highlight, Up moves it again, and the "x" typed next
      // closes it.
      terminal.Enter("he\t\t\033[A");  // menu open, moved, then closed by typing
      terminal.Enter("x\r");
      terminal.Enter(kUp + kUp + "\r");
      terminal.Enter("nope\rhelp\r");
      QuorString* text = quor_string_alloc_set_str("note");
      cli_shell_notification_print(session.shell(), text);
      quor_string_free(text);
      terminal.Enter("partial line\033x");
      terminal.Enter("\033");  // taken as Esc once nothing follows
      // Ctrl+C drops the partial line before the shell is told to exit.
      terminal.Enter("\x03");
      terminal.Type("exit\r");
      session.Join();
    }
    heap_after = memmgr_get_free_heap();
  });
  cli_test::RunToEnd();
  // Compared after RunToEnd, so the shell's thread has ended and freed everything it held.
  EXPECT_EQ(heap_after, heap_before);
}

}  // namespace
