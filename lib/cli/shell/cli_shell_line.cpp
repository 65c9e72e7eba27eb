/*
 * Line editor of the shell: holds the typed text plus a history of entered commands. Keys from
 * cli_shell_line_key_combo_set become edits that change the stored text and echo the same change
 * to the terminal with ANSI escapes. Entry 0 of history is the editable line; browsing shows an
 * older entry in its place, and the first edit through cli_shell_line_get_editing copies that
 * entry into entry 0. Enter trims the text, moves it to the front of the history through remember
 * and passes it to cli_shell_execute_command. Terminal columns are computed as prompt length plus
 * line_position plus one.
 */
#include "cli_shell_line.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "quor/core/quor_check.h"

struct CliShellLine {
  size_t history_position;  // entry shown; 0 is the line being edited
  size_t line_position;     // cursor within the shown entry
  // Entry 0 is the line being edited, then the previous commands, most recent first.
  QuorString* history[CLI_SHELL_HISTORY_SIZE];
  size_t history_entries;  // in use, at least 1
  CliShell* shell;
  // Set by exit or Ctrl-D so that enter prints no new prompt after the command.
  bool about_to_exit;
};

namespace {

// Characters that enter trims before judging whether the line is empty.
constexpr const char kTrimmed[] = " \n\r\t";
// Prompt cuts: when redrawing a line, after a line break, and for measuring.
constexpr size_t kRedrawPromptBuffer = 63;
// format_prompt keeps at most buffer size minus one characters, so a new-line prompt shows up to
// 30 of them.
constexpr size_t kNewLinePromptBuffer = 31;
// Measuring uses the largest buffer, so column math sees prompts up to 126 characters.
constexpr size_t kMeasuredPromptBuffer = 127;

CliShellLine* line_of(void* context) {
  quor_check(context);
  return static_cast<CliShellLine*>(context);
}

QuorString* shown(CliShellLine* line) { return line->history[line->history_position]; }

size_t shown_length(CliShellLine* line) { return quor_string_size(shown(line)); }

// "\033[<column>G" with the column of cursor position `position` (1-based, prompt included).
void move_to(CliShellLine* line, size_t position) {
  printf("\033[%zuG", cli_shell_line_prompt_length(line) + position + 1);
}

void flush() { quor_thread_stdout_flush(); }

// Removes the character under the cursor and redraws the rest of the line, the cursor staying put.
void remove_at_cursor(CliShellLine* line, QuorString* editing) {
  quor_string_replace_at(editing, line->line_position, 1, "");
  // Reprints from the cursor to the end and clears the stale last cell with \033[0K, then moves
  // back by the count printed. Deleting at 1 in "abcd" prints "cd" and goes 2 left.
  const char* rest = quor_string_get_cstr(editing) + line->line_position;
  printf("%s\033[0K", rest);
  const size_t after = strlen(rest);
  if (after > 0) printf("\033[%zuD", after);
  flush();
}

// Ctrl-C drops the typed text and any history browsing and prints a fresh prompt; stored history
// entries stay.
bool interrupt(CliKeyCombo, void* context) {
  CliShellLine* line = line_of(context);
  quor_string_reset(line->history[0]);
  line->line_position = 0;
  line->history_position = 0;
  printf("^C");
  cli_shell_line_prompt(line);
  flush();
  return true;
}

bool end_of_transmission(CliKeyCombo, void* context) {
  CliShellLine* line = line_of(context);
  // Flagged before running exit, like the exit command itself does, so nothing prompts again.
  line->about_to_exit = true;
  printf("^D");
  QuorString* exit_command = quor_string_alloc_set_str("exit");
  cli_shell_execute_command(line->shell, exit_command);
  quor_string_free(exit_command);
  flush();
  return true;
}

// Index of an older history entry equal to the line being edited, or 0.
size_t older_entry_equal_to_editing(CliShellLine* line) {
  for (size_t i = 1; i < line->history_entries; ++i) {
    if (quor_string_equal(line->history[i], line->history[0])) return i;
  }
  return 0;
}

// Moves the command just entered to the front of the history, once.
void remember(CliShellLine* line) {
  // A freshly typed command reuses an equal older entry instead of storing it twice. A recalled
  // entry is the one moved.
  if (line->history_position == 0) line->history_position = older_entry_equal_to_editing(line);
  if (line->history_position > 0) {
    QuorString* picked = line->history[line->history_position];
    // Closes the gap left by the picked entry, then gives its text to entry 0.
    for (size_t i = line->history_position; i + 1 < line->history_entries; ++i) {
      line->history[i] = line->history[i + 1];
    }
    line->history_entries--;
    quor_string_move(line->history[0], picked);
  }
  // Oldest out: the entry count, and the characters kept (entry 0 is the command just entered).
  size_t kept = 0;
  for (size_t i = 0; i < line->history_entries; ++i) kept += quor_string_size(line->history[i]);
  // Evicts from the oldest end while the table is full, or while the total characters exceed the
  // limit, always keeping entry 0. This leaves room for the new empty entry.
  while (line->history_entries == CLI_SHELL_HISTORY_SIZE ||
         (line->history_entries > 1 && kept > CLI_SHELL_HISTORY_MAX_CHARACTERS)) {
    QuorString* oldest = line->history[line->history_entries - 1];
    kept -= quor_string_size(oldest);
    quor_string_free(oldest);
    line->history_entries--;
  }
  // Shifts every entry one place older and puts a new empty string in front: ["ls"] becomes ["",
  // "ls"].
  for (size_t i = line->history_entries; i > 0; --i) line->history[i] = line->history[i - 1];
  line->history[0] = quor_string_alloc();
  line->history_entries++;
  line->history_position = 0;
  line->line_position = 0;
}

bool enter(CliKeyCombo, void* context) {
  CliShellLine* line = line_of(context);
  quor_string_trim(shown(line), kTrimmed);
  // An empty or all-whitespace line only reprints the prompt and leaves the history alone.
  if (quor_string_empty(shown(line))) {
    line->line_position = 0;
    cli_shell_line_prompt(line);
    flush();
    return true;
  }
  // Copied before remember, because remember makes entry 0 a new empty string.
  QuorString* command = quor_string_alloc_set(shown(line));
  remember(line);
  printf("\r\n");
  cli_shell_execute_command(line->shell, command);
  quor_string_free(command);
  if (!line->about_to_exit) cli_shell_line_prompt(line);
  flush();
  return true;
}

// Redraws the prompt and the chosen entry from column 1 and puts the cursor at its end.
void show_history_entry(CliShellLine* line, size_t position) {
  if (position == line->history_position) return;
  line->history_position = position;
  line->line_position = shown_length(line);
  char prompt[kRedrawPromptBuffer];
  cli_shell_line_format_prompt(line, prompt, sizeof(prompt));
  printf("\033[1G%s%s\033[0K", prompt, quor_string_get_cstr(shown(line)));
}

bool history_up(CliKeyCombo, void* context) {
  CliShellLine* line = line_of(context);
  // Stops at the oldest entry; the key is still consumed.
  if (line->history_position + 1 < line->history_entries) {
    show_history_entry(line, line->history_position + 1);
  }
  flush();
  return true;
}

bool history_down(CliKeyCombo, void* context) {
  CliShellLine* line = line_of(context);
  if (line->history_position > 0) show_history_entry(line, line->history_position - 1);
  flush();
  return true;
}

// Moves the stored position and the terminal cursor together, so they stay one column apart only
// through the prompt offset.
bool cursor_left(CliKeyCombo, void* context) {
  CliShellLine* line = line_of(context);
  if (line->line_position > 0) {
    line->line_position--;
    printf("\033[1D");
  }
  flush();
  return true;
}

bool cursor_right(CliKeyCombo, void* context) {
  CliShellLine* line = line_of(context);
  if (line->line_position < shown_length(line)) {
    line->line_position++;
    printf("\033[1C");
  }
  flush();
  return true;
}

bool cursor_home(CliKeyCombo, void* context) {
  CliShellLine* line = line_of(context);
  line->line_position = 0;
  move_to(line, 0);
  flush();
  return true;
}

bool cursor_end(CliKeyCombo, void* context) {
  CliShellLine* line = line_of(context);
  line->line_position = shown_length(line);
  move_to(line, line->line_position);
  flush();
  return true;
}

bool erase_before_cursor(CliKeyCombo, void* context) {
  CliShellLine* line = line_of(context);
  QuorString* editing = cli_shell_line_get_editing(line);
  // At the start of the line there is nothing to erase, so it rings the bell.
  if (line->line_position == 0) {
    printf("%c", CliKeyBell);
    flush();
    return true;
  }
  // Backspace steps left, then deletes the character now under the cursor.
  line->line_position--;
  printf("\033[1D");
  remove_at_cursor(line, editing);
  return true;
}

bool erase_at_cursor(CliKeyCombo, void* context) {
  CliShellLine* line = line_of(context);
  QuorString* editing = cli_shell_line_get_editing(line);
  // At the end of the line nothing follows the cursor, so it rings the bell.
  if (line->line_position == quor_string_size(editing)) {
    printf("%c", CliKeyBell);
    flush();
    return true;
  }
  remove_at_cursor(line, editing);
  return true;
}

bool clear_screen(CliKeyCombo, void* context) {
  CliShellLine* line = line_of(context);
  char prompt[kRedrawPromptBuffer];
  cli_shell_line_format_prompt(line, prompt, sizeof(prompt));
  // Clears the screen and scrollback (\033[2J, \033[3J), homes the cursor, redraws the prompt and
  // line, and restores the cursor column.
  printf("\033[2J\033[3J\033[1;1H%s%s\033[%zuG", prompt, quor_string_get_cstr(shown(line)),
         cli_shell_line_prompt_length(line) + line->line_position + 1);
  flush();
  return true;
}

bool skip_left(CliKeyCombo, void* context) {
  CliShellLine* line = line_of(context);
  line->line_position =
      cli_shell_line_skip_run(shown(line), line->line_position, CliSkipDirectionLeft);
  move_to(line, line->line_position);
  flush();
  return true;
}

bool skip_right(CliKeyCombo, void* context) {
  CliShellLine* line = line_of(context);
  line->line_position =
      cli_shell_line_skip_run(shown(line), line->line_position, CliSkipDirectionRight);
  move_to(line, line->line_position);
  flush();
  return true;
}

// Typing: printable characters without modifiers are inserted at the cursor.
bool input_normal(CliKeyCombo combo, void* context) {
  CliShellLine* line = line_of(context);
  if (combo.modifiers != CliModKeyNo || combo.key < 32 || combo.key > 126) return false;
  const char c = static_cast<char>(combo.key);
  QuorString* editing = cli_shell_line_get_editing(line);
  // At CLI_SHELL_LINE_MAX_LENGTH characters, further typing only rings the bell.
  if (quor_string_size(editing) >= CLI_SHELL_LINE_MAX_LENGTH) {
    printf("%c", CliKeyBell);
    flush();
    return true;
  }
  // At the end the character is appended and echoed; in the middle it is inserted so the rest
  // shifts right.
  if (line->line_position == quor_string_size(editing)) {
    quor_string_push_back(editing, c);
    printf("%c", c);
  } else {
    const char text[2] = {c, '\0'};
    quor_string_replace_at(editing, line->line_position, 0, text);
    printf("\033[4h%c\033[4l", c);  // insert mode around the character
  }
  line->line_position++;
  flush();
  return true;
}

constexpr CliShellKeyComboRecord kLineKeys[] = {
    {{CliModKeyNo, CliKeyETX}, interrupt},
    {{CliModKeyNo, CliKeyEOT}, end_of_transmission},
    {{CliModKeyNo, CliKeyCR}, enter},
    {{CliModKeyNo, CliKeyUp}, history_up},
    {{CliModKeyNo, CliKeyDown}, history_down},
    {{CliModKeyNo, CliKeyLeft}, cursor_left},
    {{CliModKeyNo, CliKeyRight}, cursor_right},
    {{CliModKeyNo, CliKeyHome}, cursor_home},
    {{CliModKeyNo, CliKeyEnd}, cursor_end},
    {{CliModKeyNo, CliKeyBackspace}, erase_before_cursor},
    {{CliModKeyNo, CliKeyDEL}, erase_before_cursor},
    {{CliModKeyNo, CliKeyDelete}, erase_at_cursor},
    {{CliModKeyNo, CliKeyFF}, clear_screen},
    {{CliModKeyCtrl, CliKeyLeft}, skip_left},
    {{CliModKeyCtrl, CliKeyRight}, skip_right},
};

}  // namespace

const CliShellKeyComboSet cli_shell_line_key_combo_set = {
    input_normal, sizeof(kLineKeys) / sizeof(kLineKeys[0]), kLineKeys};

// Starts with one entry: an empty editable line.
CliShellLine* cli_shell_line_alloc(CliShell* shell) {
  quor_check(shell);
  auto* line = static_cast<CliShellLine*>(malloc(sizeof(CliShellLine)));
  line->shell = shell;
  line->history[0] = quor_string_alloc();
  line->history_entries = 1;
  return line;
}

void cli_shell_line_free(CliShellLine* line) {
  quor_check(line);
  for (size_t i = 0; i < line->history_entries; ++i) quor_string_free(line->history[i]);
  free(line);
}

// Starts a new terminal line and prints the prompt, leaving the cursor after it.
void cli_shell_line_prompt(CliShellLine* line) {
  char prompt[kNewLinePromptBuffer];
  cli_shell_line_format_prompt(line, prompt, sizeof(prompt));
  printf("\r\n%s", prompt);
}

// Redraws the prompt and shown entry, then returns the terminal cursor to line_position.
void cli_shell_line_full_rerender(CliShellLine* line) {
  char prompt[kRedrawPromptBuffer];
  cli_shell_line_format_prompt(line, prompt, sizeof(prompt));
  printf("\033[1G%s%s\033[0K", prompt, quor_string_get_cstr(shown(line)));
  move_to(line, line->line_position);
}

QuorString* cli_shell_line_get_editing(CliShellLine* line) {
  quor_check(line);
  // The first edit of a recalled entry copies it into entry 0 and leaves the history entry itself
  // unchanged. Browsing to "ls" and typing "a" makes entry 0 "lsa" while the older "ls" stays.
  if (line->history_position > 0) {
    quor_string_set(line->history[0], shown(line));
    line->history_position = 0;
  }
  return line->history[0];
}

QuorString* cli_shell_line_get_selected(CliShellLine* line) {
  quor_check(line);
  return shown(line);
}

size_t cli_shell_line_get_line_position(CliShellLine* line) {
  quor_check(line);
  return line->line_position;
}

void cli_shell_line_set_line_position(CliShellLine* line, size_t position) {
  quor_check(line);
  // The position may equal the length (cursor after the last character) but never exceed it.
  quor_check(position <= shown_length(line));
  line->line_position = position;
}

void cli_shell_line_set_about_to_exit(CliShellLine* line) {
  quor_check(line);
  line->about_to_exit = true;
}

size_t cli_shell_line_format_prompt(CliShellLine* line, char* buffer, size_t length) {
  quor_check(line);
  quor_check(buffer && length > 0);
  const char* prompt = cli_shell_get_prompt(line->shell);
  // Writes the prompt followed by ">: ". A null prompt gives just ">: ", and the prompt "dev"
  // gives "dev>: ", 6 characters.
  const int needed = snprintf(buffer, length, "%s>: ", prompt ? prompt : "");
  if (needed < 0) {
    buffer[0] = '\0';
    return 0;
  }
  // Returns the characters actually kept: the full length if it fits, else length minus one. A
  // 40-character result in a 31-byte buffer returns 30.
  return static_cast<size_t>(needed) < length ? static_cast<size_t>(needed) : length - 1;
}

size_t cli_shell_line_prompt_length(CliShellLine* line) {
  char prompt[kMeasuredPromptBuffer];
  return cli_shell_line_format_prompt(line, prompt, sizeof(prompt));
}

// Letters, digits and underscore are word characters, a space is space, and everything else is
// other; skip_run stops where the class changes.
CliCharClass cli_shell_line_char_class(char c) {
  if ((c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_') {
    return CliCharClassWord;
  }
  return c == ' ' ? CliCharClassSpace : CliCharClassOther;
}

// Moves over one run of same-class characters. In "foo  bar", going left from 8 gives 5, from 5
// gives 3, and going right from 0 gives 3. Positions at the boundary are returned unchanged.
size_t cli_shell_line_skip_run(const QuorString* string, size_t position,
                               CliSkipDirection direction) {
  const size_t length = quor_string_size(string);
  quor_check(position <= length);
  if (length == 0) return position;
  if (direction == CliSkipDirectionLeft) {
    if (position == 0) return position;
    const CliCharClass run = cli_shell_line_char_class(quor_string_get_char(string, position - 1));
    while (position > 0 &&
           cli_shell_line_char_class(quor_string_get_char(string, position - 1)) == run) {
      position--;
    }
  } else {
    if (position == length) return position;
    const CliCharClass run = cli_shell_line_char_class(quor_string_get_char(string, position));
    while (position < length &&
           cli_shell_line_char_class(quor_string_get_char(string, position)) == run) {
      position++;
    }
  }
  return position;
}
