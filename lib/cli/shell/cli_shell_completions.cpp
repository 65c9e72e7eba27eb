/*
 * Keeps a menu of command names that can complete the first word of the line and draws it with
 * ANSI escapes on the rows under the prompt. cli_shell_completions_segment finds the word before
 * the cursor, cli_shell_completions_fill_variants collects every registry name starting with it,
 * and cli_shell_completions_render opens, moves, selects or closes the menu. The handlers in
 * cli_shell_completions_key_combo_set turn keys into those actions, using is_displaying to tell
 * whether a menu is on screen. Selecting writes the chosen name into the line's editable text and
 * moves the line's cursor past it, and every render ends with a stdout flush.
 */
#include "cli_shell_completions.h"

#include <stdio.h>
#include <stdlib.h>

#include "quor/core/quor_check.h"

namespace {

// Matching command names, in registry order.
struct Variants {
  // Names owned by the list; variants_clear frees them and cli_shell_completions_free frees the
  // array.
  QuorString** items;
  size_t count;
  // Slots allocated in items, growing 8, 16, 32 and so on.
  size_t capacity;
};

// Frees the held names but keeps the array and its capacity, so the next fill reuses the storage.
void variants_clear(Variants* variants) {
  for (size_t i = 0; i < variants->count; ++i) quor_string_free(variants->items[i]);
  variants->count = 0;
}

void variants_push(Variants* variants, const QuorString* name) {
  if (variants->count == variants->capacity) {
    // Doubles when full, starting at 8: the ninth push grows the array from 8 to 16 slots.
    const size_t capacity = variants->capacity ? variants->capacity * 2 : 8;
    variants->items =
        static_cast<QuorString**>(realloc(variants->items, capacity * sizeof(QuorString*)));
    variants->capacity = capacity;
  }
  // Stores a newly allocated string set from name, which variants_clear later frees.
  variants->items[variants->count++] = quor_string_alloc_set(name);
}

}  // namespace

// State of one menu, bound to one shell and the line editor whose text it completes.
struct CliShellCompletions {
  // Searched in index order, so names of the first registry come first in the menu.
  CliRegistry* registries[CliShellRegistryIdCount];
  CliShell* shell;
  CliShellLine* line;
  Variants variants;
  // Index into variants of the highlighted entry; reset to 0 on each open.
  size_t selected;
  bool is_displaying;  // the menu is on screen
};

namespace {

// Key handlers get the completions as an untyped context; a null context fails the check.
CliShellCompletions* completions_of(void* context) {
  quor_check(context);
  return static_cast<CliShellCompletions*>(context);
}

const char* variant_text(CliShellCompletions* completions, size_t index) {
  return quor_string_get_cstr(completions->variants.items[index]);
}

// Terminal columns are 1-based and start after the prompt, so every column below is prompt length
// plus a position plus one.
size_t prompt_length(CliShellCompletions* completions) {
  return cli_shell_line_prompt_length(completions->line);
}

size_t line_length(CliShellCompletions* completions) {
  return quor_string_size(cli_shell_line_get_selected(completions->line));
}

size_t cursor(CliShellCompletions* completions) {
  return cli_shell_line_get_line_position(completions->line);
}

// Draws every entry, three per row in 30-wide cells, with the selected one in reverse video
// (\033[7m).
void render_full(CliShellCompletions* completions) {
  const size_t count = completions->variants.count;
  printf("\n\r");
  for (size_t i = 0; i < count; ++i) {
    if (i == completions->selected) {
      printf("\033[7m%-30s\033[0m", variant_text(completions, i));
    } else {
      printf("%-30s", variant_text(completions, i));
    }
    // Breaks the row after each third entry, at indexes 2, 5, 8 and so on.
    if (i % CLI_SHELL_COMPLETIONS_COLUMNS == CLI_SHELL_COMPLETIONS_COLUMNS - 1) printf("\r\n");
  }
  if (count == 0) printf("\033[31mno completions\033[0m");
  // \033[0J erases rows left over from a longer menu, then the cursor goes up count/3+1 rows to
  // the prompt row. With 7 entries the rows hold 3, 3 and 1, the cursor ends 3 rows down, and
  // 7/3+1 is 3. With 0 entries the message takes one row, and 0/3+1 is 1.
  printf("\033[0J\033[%zuA\033[%zuG", count / CLI_SHELL_COMPLETIONS_COLUMNS + 1,
         prompt_length(completions) + cursor(completions) + 1);
  completions->is_displaying = true;
}

// Goes to the end of the shown line and erases everything below and right of it with \033[0J. It
// then returns to the line cursor's column. The menu must be open.
void render_close(CliShellCompletions* completions) {
  quor_check(completions->is_displaying);
  printf("\033[%zuG\033[0J\033[%zuG", prompt_length(completions) + line_length(completions) + 1,
         prompt_length(completions) + cursor(completions) + 1);
  completions->is_displaying = false;
}

void render_select_no_close(CliShellCompletions* completions) {
  if (completions->variants.count == 0) return;
  // The segment is measured on the shown entry before cli_shell_line_get_editing copies that entry
  // into the editable one, so its offsets still match the text being edited.
  const CliShellCompletionSegment segment = cli_shell_completions_segment(completions);
  const QuorString* name = completions->variants.items[completions->selected];
  const size_t old_cursor = cursor(completions);
  QuorString* editing = cli_shell_line_get_editing(completions->line);
  quor_string_replace_at(editing, segment.start, segment.length, quor_string_get_cstr(name));
  // Reprints the whole line from the first column after the prompt and clears whatever the longer
  // old text left behind.
  printf("\033[%zuG%s\033[0K", prompt_length(completions) + 1, quor_string_get_cstr(editing));
  const size_t name_length = quor_string_size(name);
  size_t new_cursor = old_cursor + name_length;
  // The cursor shifts by the name's length minus the replaced length. For "  he" with the cursor
  // at 4 (start 2, length 2), picking "help" gives 4+4-2=6, just after "help". The value floors at
  // 0 instead of wrapping.
  new_cursor = new_cursor > segment.length ? new_cursor - segment.length : 0;
  cli_shell_line_set_line_position(completions->line, new_cursor);
  // Text after the completed word: the terminal's cursor is at the end of the line.
  if (new_cursor != quor_string_size(editing)) {
    // Printing left the terminal cursor at the end of the line, so it is moved back only when text
    // follows the completed word.
    printf("\033[%zuG", prompt_length(completions) + new_cursor + 1);
  }
}

// The entry one row up (or down) in the same column; past the top (bottom) row, the bottom
// (top) entry of the column to the left (right), wrapping around the columns.
size_t vertical_neighbour(size_t selected, size_t count, bool up) {
  const long columns = CLI_SHELL_COMPLETIONS_COLUMNS;
  const long last = static_cast<long>(count) - 1;
  const long from = static_cast<long>(selected);
  const long column = from % columns;
  long to;
  if (up) {
    if (from >= columns) {
      to = from - columns;
    } else {
      const long left = (column + columns - 1) % columns;
      to = (last / columns) * columns + left;
      if (to > last) to -= columns;  // that column is one entry shorter
    }
  } else {
    // Going down past a column's bottom moves to the top of the next column. With 7 entries, from
    // 4 (column 1) the result is 2.
    to = from + columns <= last ? from + columns : (column + 1) % columns;
  }
  // Fallbacks for short lists. With 2 entries, going down from 1 gives column 2, which does not
  // exist, so the result is 0. With 1 entry, going up gives -1, which becomes the last index.
  if (to > last) to = 0;
  if (to < 0) to = last;
  return static_cast<size_t>(to);
}

// Repaints only the two entries that change: the old one plainly and the new one in reverse video,
// each reached from the prompt row and returned from.
void render_move(CliShellCompletions* completions, CliShellCompletionsAction action) {
  const size_t count = completions->variants.count;
  if (count == 0) return;
  const size_t old = completions->selected;
  size_t now = old;
  switch (action) {
    case CliShellCompletionsActionLeft:
      now = old == 0 ? count - 1 : old - 1;
      break;
    case CliShellCompletionsActionRight:
      now = old + 1 == count ? 0 : old + 1;
      break;
    case CliShellCompletionsActionUp:
      now = vertical_neighbour(old, count, true);
      break;
    case CliShellCompletionsActionDown:
      now = vertical_neighbour(old, count, false);
      break;
    default:
      // An action that is not a move fails the check.
      quor_crash(QUOR_CRASH_CODE_CHECK);
  }
  // With one entry every move lands on itself, so nothing is drawn.
  if (now == old) return;
  completions->selected = now;

  const size_t columns = CLI_SHELL_COMPLETIONS_COLUMNS;
  const size_t width = CLI_SHELL_COMPLETIONS_COLUMN_WIDTH;
  printf("\n\r");
  // \n\r enters the first menu row, then old/3 more rows reach the old entry. Its cell starts at
  // column old%3*30+1, so entry 4 is 1 row further down at column 31.
  if (old / columns > 0) printf("\033[%zuB", old / columns);
  printf("\033[%zuG%-30s", old % columns * width + 1, variant_text(completions, old));
  if (old / columns > 0) printf("\033[%zuA", old / columns);
  printf("\033[1G");
  if (now / columns > 0) printf("\033[%zuB", now / columns);
  printf("\033[%zuG\033[7m%-30s\033[0m", now % columns * width + 1,
         variant_text(completions, now));
  // Back up to the prompt row: the new entry's row offset plus the first menu row.
  printf("\033[%zuA", now / columns + 1);
  // Ends at the column just past the shown line's end.
  printf("\033[%zuG", prompt_length(completions) + line_length(completions) + 1);
}

bool is_open(CliShellCompletions* completions) { return completions->is_displaying; }

// Enter selects and closes only while the menu is shown. Otherwise it returns false, leaving the
// key unconsumed.
bool on_enter(CliKeyCombo, void* context) {
  CliShellCompletions* completions = completions_of(context);
  if (!is_open(completions)) return false;
  cli_shell_completions_render(completions, CliShellCompletionsActionSelect);
  return true;
}

// One handler per navigation or close action; each does nothing and returns false while the menu
// is closed.
template <CliShellCompletionsAction kAction>
bool when_open(CliKeyCombo, void* context) {
  CliShellCompletions* completions = completions_of(context);
  if (!is_open(completions)) return false;
  cli_shell_completions_render(completions, kAction);
  return true;
}

// Tab is always consumed. It opens the menu when closed and steps right when open.
bool on_tab(CliKeyCombo, void* context) {
  CliShellCompletions* completions = completions_of(context);
  cli_shell_completions_render(completions, is_open(completions)
                                                ? CliShellCompletionsActionRight
                                                : CliShellCompletionsActionOpen);
  return true;
}

// Fallback for every other key: closes an open menu, then returns false so the key stays
// unconsumed.
bool hide_if_open_and_continue_handling(CliKeyCombo, void* context) {
  CliShellCompletions* completions = completions_of(context);
  if (is_open(completions)) cli_shell_completions_render(completions, CliShellCompletionsActionClose);
  return false;
}

constexpr CliShellKeyComboRecord kCompletionKeys[] = {
    {{CliModKeyNo, CliKeyCR}, on_enter},
    {{CliModKeyNo, CliKeyUp}, when_open<CliShellCompletionsActionUp>},
    {{CliModKeyNo, CliKeyDown}, when_open<CliShellCompletionsActionDown>},
    {{CliModKeyNo, CliKeyLeft}, when_open<CliShellCompletionsActionLeft>},
    {{CliModKeyNo, CliKeyRight}, when_open<CliShellCompletionsActionRight>},
    {{CliModKeyNo, CliKeyTab}, on_tab},
    {{CliModKeyNo, CliKeyEsc}, when_open<CliShellCompletionsActionClose>},
};

}  // namespace

const CliShellKeyComboSet cli_shell_completions_key_combo_set = {
    hide_if_open_and_continue_handling, sizeof(kCompletionKeys) / sizeof(kCompletionKeys[0]),
    kCompletionKeys};

// Only the registry pointers are copied, and each must be non-null.
CliShellCompletions* cli_shell_completions_alloc(
    CliRegistry* const registries[CliShellRegistryIdCount], CliShell* shell, CliShellLine* line) {
  quor_check(registries);
  quor_check(shell);
  quor_check(line);
  auto* completions = static_cast<CliShellCompletions*>(malloc(sizeof(CliShellCompletions)));
  for (size_t i = 0; i < CliShellRegistryIdCount; ++i) {
    quor_check(registries[i]);
    completions->registries[i] = registries[i];
  }
  completions->shell = shell;
  completions->line = line;
  return completions;
}

// Frees the held names, then the array, then the record; the shell, line and registries are not
// freed here.
void cli_shell_completions_free(CliShellCompletions* completions) {
  quor_check(completions);
  variants_clear(&completions->variants);
  free(completions->variants.items);
  free(completions);
}

void cli_shell_completions_render(CliShellCompletions* completions,
                                  CliShellCompletionsAction action) {
  quor_check(completions);
  switch (action) {
    case CliShellCompletionsActionOpen:
      // Open needs a closed menu, and it always refills the variants from the current line.
      quor_check(!completions->is_displaying);
      cli_shell_completions_fill_variants(completions);
      completions->selected = 0;
      // A single match is written into the line at once without drawing a menu, so is_displaying
      // is left as it was. No match, or several, draws the menu, which shows "no completions" when
      // there are none.
      if (completions->variants.count == 1) {
        render_select_no_close(completions);
      } else {
        render_full(completions);
      }
      break;
    case CliShellCompletionsActionClose:
      render_close(completions);
      break;
    case CliShellCompletionsActionUp:
    case CliShellCompletionsActionDown:
    case CliShellCompletionsActionLeft:
    case CliShellCompletionsActionRight:
      render_move(completions, action);
      break;
    case CliShellCompletionsActionSelect:
      // Writes the choice first, while is_displaying is still true, then closes the menu.
      render_select_no_close(completions);
      render_close(completions);
      break;
    case CliShellCompletionsActionSelectNoClose:
      render_select_no_close(completions);
      break;
    case CliShellCompletionsActionFullRerender:
      render_full(completions);
      break;
    default:
      quor_crash(QUOR_CRASH_CODE_CHECK);
  }
  quor_thread_stdout_flush();
}

// Does nothing unless the menu is shown, so callers can use it after any output.
void cli_shell_completions_full_rerender(CliShellCompletions* completions) {
  quor_check(completions);
  if (completions->is_displaying) {
    cli_shell_completions_render(completions, CliShellCompletionsActionFullRerender);
  }
}

// Looks only at text before the cursor: it skips leading spaces, then the first word. For "  he"
// with the cursor at 4, the result is Command, start 2, length 2. For "help x" with the cursor at
// 6 the word ends at 4, so the result is Arguments, start 4, length 2.
CliShellCompletionSegment cli_shell_completions_segment(CliShellCompletions* completions) {
  quor_check(completions);
  const QuorString* text = cli_shell_line_get_selected(completions->line);
  const size_t end = cursor(completions);
  size_t start = 0;
  while (start < end && quor_string_get_char(text, start) == ' ') start++;
  size_t word_end = start;
  while (word_end < end && quor_string_get_char(text, word_end) != ' ') word_end++;
  if (word_end < end) return {CliShellCompletionSegmentTypeArguments, word_end, end - word_end};
  return {CliShellCompletionSegmentTypeCommand, start, end - start};
}

void cli_shell_completions_fill_variants(CliShellCompletions* completions) {
  quor_check(completions);
  variants_clear(&completions->variants);
  const CliShellCompletionSegment segment = cli_shell_completions_segment(completions);
  // Only the command word is completed, so inside the arguments the variants stay empty.
  if (segment.type == CliShellCompletionSegmentTypeArguments) return;
  QuorString* prefix = quor_string_alloc();
  quor_string_set_n(prefix, cli_shell_line_get_selected(completions->line), segment.start,
                    segment.length);
  for (CliRegistry* registry : completions->registries) {
    // The registry stays locked for the whole walk over its dictionary and is unlocked before the
    // next registry is searched.
    cli_registry_lock(registry);
    const CliRegistryCommandDict* commands = cli_registry_get_commands(registry);
    size_t iterator = 0;
    const QuorString* name = nullptr;
    while (cli_registry_command_dict_next(commands, &iterator, &name, nullptr)) {
      if (quor_string_start_with(name, quor_string_get_cstr(prefix))) {
        variants_push(&completions->variants, name);
      }
    }
    cli_registry_unlock(registry);
  }
  quor_string_free(prefix);
}

size_t cli_shell_completions_variant_count(const CliShellCompletions* completions) {
  quor_check(completions);
  return completions->variants.count;
}

const QuorString* cli_shell_completions_variant(const CliShellCompletions* completions,
                                                size_t index) {
  quor_check(completions);
  // index must be below the current variant count.
  quor_check(index < completions->variants.count);
  return completions->variants.items[index];
}
