// Completion of command names in a three-column menu below the prompt. Shell thread only.
#pragma once

#include <stddef.h>

#include "cli_shell_internal.h"
#include "cli_shell_line.h"

typedef struct CliShellCompletions CliShellCompletions;

typedef enum {
  CliShellCompletionSegmentTypeCommand = 0,    // the cursor is in the first word
  CliShellCompletionSegmentTypeArguments = 1,  // the cursor is after it: nothing to complete
} CliShellCompletionSegmentType;

// The part of the shown line a completion replaces.
typedef struct {
  CliShellCompletionSegmentType type;
  size_t start;
  size_t length;
} CliShellCompletionSegment;

typedef enum {
  CliShellCompletionsActionOpen = 0,  // the menu must be closed
  CliShellCompletionsActionClose = 1,  // the menu must be open
  CliShellCompletionsActionUp = 2,
  CliShellCompletionsActionDown = 3,
  CliShellCompletionsActionLeft = 4,
  CliShellCompletionsActionRight = 5,
  CliShellCompletionsActionSelect = 6,
  CliShellCompletionsActionSelectNoClose = 7,
  CliShellCompletionsActionFullRerender = 8,
} CliShellCompletionsAction;

// Menu entries are this wide; the menu has three columns.
#define CLI_SHELL_COMPLETIONS_COLUMN_WIDTH 30u
#define CLI_SHELL_COMPLETIONS_COLUMNS 3u

// `registries` are the shell's two, searched in that order.
CliShellCompletions* cli_shell_completions_alloc(CliRegistry* const registries[CliShellRegistryIdCount],
                                                 CliShell* shell, CliShellLine* line);
void cli_shell_completions_free(CliShellCompletions* completions);

// The keys of the completion menu; any other key closes an open menu and goes on to the line.
extern const CliShellKeyComboSet cli_shell_completions_key_combo_set;

// Performs `action` on the menu and the terminal, and flushes.
void cli_shell_completions_render(CliShellCompletions* completions,
                                  CliShellCompletionsAction action);
// Redraws the menu if it is open (after something was printed over it).
void cli_shell_completions_full_rerender(CliShellCompletions* completions);

// Replaces the variants by the command names, of both registries, that start with the segment.
void cli_shell_completions_fill_variants(CliShellCompletions* completions);
CliShellCompletionSegment cli_shell_completions_segment(CliShellCompletions* completions);

// For tests and the menu: the current variants (owned by the completions).
size_t cli_shell_completions_variant_count(const CliShellCompletions* completions);
const QuorString* cli_shell_completions_variant(const CliShellCompletions* completions,
                                                size_t index);
