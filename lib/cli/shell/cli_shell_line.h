// The line editor of the shell: the line being edited, the cursor, the history and the prompt.
// Shell thread only. Every key action prints through the thread's standard output (the pipe)
// and flushes it.
#pragma once

#include <stddef.h>

#include "cli_shell_internal.h"

typedef struct CliShellLine CliShellLine;

typedef enum {
  CliCharClassWord = 0,   // digits, letters, underscore
  CliCharClassSpace = 1,  // the space character
  CliCharClassOther = 2,
} CliCharClass;

typedef enum {
  CliSkipDirectionLeft = 0,
  CliSkipDirectionRight = 1,
} CliSkipDirection;

// History entries including the line being edited.
#define CLI_SHELL_HISTORY_SIZE 10u
// Longest line the editor takes (the longest command, `crypto write` with 996 bytes in hex, fits);
// a key that would make it longer rings the bell. A host pasting without end must not exhaust
// the heap.
#define CLI_SHELL_LINE_MAX_LENGTH 2048u
// Characters all previous commands together may keep; the oldest are dropped to stay within.
#define CLI_SHELL_HISTORY_MAX_CHARACTERS 4096u

CliShellLine* cli_shell_line_alloc(CliShell* shell);
void cli_shell_line_free(CliShellLine* line);

// The keys of the line editor; typing printable characters is its fallback.
extern const CliShellKeyComboSet cli_shell_line_key_combo_set;

// Prints "\r\n" and the prompt (cut to 30 characters).
void cli_shell_line_prompt(CliShellLine* line);
// Redraws the prompt and the shown line on the current row and puts the cursor back.
void cli_shell_line_full_rerender(CliShellLine* line);

// The line being edited (history entry 0). A history entry shown at the moment is first copied
// into it, and becomes the shown line. Owned by the line editor.
QuorString* cli_shell_line_get_editing(CliShellLine* line);
// The shown line: the line being edited or the history entry picked with Up/Down. Owned by the
// line editor; callers must not change it (use cli_shell_line_get_editing).
QuorString* cli_shell_line_get_selected(CliShellLine* line);

// Cursor within the shown line, 0 to its length.
size_t cli_shell_line_get_line_position(CliShellLine* line);
void cli_shell_line_set_line_position(CliShellLine* line, size_t position);

// After this the line editor prints no more prompt: the shell is ending.
void cli_shell_line_set_about_to_exit(CliShellLine* line);

// Writes "<prompt>>: " into `buffer`, cut to `length` - 1 characters; returns the characters
// written.
size_t cli_shell_line_format_prompt(CliShellLine* line, char* buffer, size_t length);
// Length of the formatted prompt (up to 126 characters).
size_t cli_shell_line_prompt_length(CliShellLine* line);

// The position after skipping one run of characters of the same class from `position` in
// `direction`: to the start of the run before it (left) or to the end of the run at it (right).
// Unchanged for an empty string, or at the start going left, or at the end going right.
size_t cli_shell_line_skip_run(const QuorString* string, size_t position,
                               CliSkipDirection direction);
CliCharClass cli_shell_line_char_class(char c);
