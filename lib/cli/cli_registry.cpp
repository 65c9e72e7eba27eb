/*
 * Keeps named commands in an open-addressing hash table, with linear probing and string keys.
 * Adding, lookup and freeing run under a recursive mutex. Adding copies the name and allocates a
 * run semaphore for Exclusive commands. It doubles the table before it would pass three-quarters
 * full, then either fills a free slot or overwrites the entry with the same name. A replaced
 * semaphore goes onto a retired list rather than being freed, because copies returned by lookups
 * may still point at it. Iteration walks the slots in index order with a caller-held cursor,
 * between cli_registry_lock and cli_registry_unlock.
 */
#include "cli/cli_registry.h"

#include <stdlib.h>

#include "quor/core/quor_check.h"
#include "quor/core/quor_mutex.h"

namespace {

// A power of two lets `hash & (capacity - 1)` serve as the modulo, and doubling keeps it one.
constexpr size_t kInitialSlots = 16;  // a power of two

struct Slot {
  // Entries are never removed, so the first null slot met while probing proves the name is absent.
  QuorString* name;  // null: free
  CliRegistryCommand command;
};

// A run semaphore whose command was replaced: a shell may still hold a copy of the old command,
// so the semaphore lives as long as the registry.
struct RetiredSemaphore {
  QuorSemaphore* semaphore;
  RetiredSemaphore* next;
};

}  // namespace

// Open addressing with linear probing; entries are never removed one by one.
struct CliRegistryCommandDict {
  Slot* slots;
  size_t capacity;  // a power of two
  size_t count;
};

struct CliRegistry {
  CliRegistryCommandDict commands;
  QuorMutex* mutex;
  RetiredSemaphore* retired;
};

namespace {

Slot* find_slot(Slot* slots, size_t capacity, const QuorString* name) {
  // For example, with capacity 16 and a hash of 0x35, probing starts at index 5 and moves to 6, 7
  // and so on, wrapping to 0 after 15.
  size_t index = quor_string_hash(name) & (capacity - 1);
  // Ends at the matching slot or at the first free one; a free slot always exists because growth
  // keeps at most three-quarters of the slots in use.
  while (slots[index].name && !quor_string_equal(slots[index].name, name)) {
    index = (index + 1) & (capacity - 1);
  }
  return &slots[index];
}

// Rehashes every used slot into a zeroed table of twice the size. Slots move, so pointers obtained
// from cli_registry_command_dict_next are no longer valid afterwards.
void grow(CliRegistryCommandDict* dict) {
  const size_t capacity = dict->capacity * 2;
  auto* slots = static_cast<Slot*>(calloc(capacity, sizeof(Slot)));
  for (size_t i = 0; i < dict->capacity; ++i) {
    // Names in the old table are distinct, so this lands on a free slot, and the whole slot, name
    // pointer included, is copied over.
    if (dict->slots[i].name) *find_slot(slots, capacity, dict->slots[i].name) = dict->slots[i];
  }
  free(dict->slots);
  dict->slots = slots;
  dict->capacity = capacity;
}

void lock(CliRegistry* registry) {
  // The mutex is recursive, so a thread holding cli_registry_lock may still call the functions
  // that lock here.
  quor_check(quor_mutex_acquire(registry->mutex, QuorWaitForever) == QuorStatusOk);
}

void unlock(CliRegistry* registry) {
  quor_check(quor_mutex_release(registry->mutex) == QuorStatusOk);
}

}  // namespace

extern "C" {

CliRegistry* cli_registry_alloc(void) {
  auto* registry = static_cast<CliRegistry*>(malloc(sizeof(CliRegistry)));
  registry->commands.slots = static_cast<Slot*>(calloc(kInitialSlots, sizeof(Slot)));
  registry->commands.capacity = kInitialSlots;
  // Recursive: a caller iterating under cli_registry_lock can look commands up on the same thread.
  registry->mutex = quor_mutex_alloc(QuorMutexTypeRecursive);
  return registry;
}

void cli_registry_free(CliRegistry* registry) {
  quor_check(registry);
  lock(registry);
  CliRegistryCommandDict& dict = registry->commands;
  for (size_t i = 0; i < dict.capacity; ++i) {
    if (!dict.slots[i].name) continue;
    quor_string_free(dict.slots[i].name);
    if (dict.slots[i].command.run_semaphore) {
      quor_semaphore_free(dict.slots[i].command.run_semaphore);
    }
  }
  free(dict.slots);
  // Retired semaphores are freed only here, once no shell can hold a copy of a replaced command.
  while (registry->retired) {
    RetiredSemaphore* next = registry->retired->next;
    quor_semaphore_free(registry->retired->semaphore);
    free(registry->retired);
    registry->retired = next;
  }
  // Released before the mutex itself is freed.
  unlock(registry);
  quor_mutex_free(registry->mutex);
  free(registry);
}

void cli_registry_add_command(CliRegistry* registry, const char* name, CliCommandFlag flags,
                              CliCommandExecuteCallback callback, void* context) {
  cli_registry_add_command_ex(registry, name, flags, callback, context,
                              CLI_COMMAND_DEFAULT_STACK_SIZE);
}

void cli_registry_add_command_ex(CliRegistry* registry, const char* name, CliCommandFlag flags,
                                 CliCommandExecuteCallback callback, void* context,
                                 size_t stack_size) {
  quor_check(registry);
  quor_check(name);
  quor_check(callback);
  // A command run inside the shell's own thread cannot also keep its own standard streams.
  quor_check(!((flags & CliCommandFlagUseShellThread) && (flags & CliCommandFlagDontAttachStdio)));
  QuorString* key = quor_string_alloc_set_str(name);
  // Commands are found by the text before the first space of a line, so a name containing a space
  // could never be looked up.
  quor_check(quor_string_search_char(key, ' ', 0) == QUOR_STRING_NOT_FOUND);

  // Built before locking, so the semaphore is allocated outside the mutex. The positional values
  // must follow the field order of CliRegistryCommand.
  const CliRegistryCommand command = {
      context,
      callback,
      flags,
      stack_size,
      (flags & CliCommandFlagExclusive) ? quor_semaphore_alloc(1, 1) : nullptr,
  };

  lock(registry);
  CliRegistryCommandDict& dict = registry->commands;
  // Checked before knowing whether the name already exists. With capacity 16 and count 12, 13 * 4
  // = 52 > 48 and the table grows to 32, so at most 12 of the 16 slots are ever used.
  if ((dict.count + 1) * 4 > dict.capacity * 3) grow(&dict);
  Slot* slot = find_slot(dict.slots, dict.capacity, key);
  // The name exists: the new copy of the key is freed and the stored one kept. The old run
  // semaphore is retired, since earlier lookups may have copied it.
  if (slot->name) {
    quor_string_free(key);
    if (slot->command.run_semaphore) {
      auto* retired = static_cast<RetiredSemaphore*>(malloc(sizeof(RetiredSemaphore)));
      retired->semaphore = slot->command.run_semaphore;
      retired->next = registry->retired;
      registry->retired = retired;
    }
  } else {
    slot->name = key;
    dict.count++;
  }
  // Either case stores the new command, including any new semaphore.
  slot->command = command;
  unlock(registry);
}

bool cli_registry_get_command(CliRegistry* registry, const QuorString* command,
                              CliRegistryCommand* result) {
  quor_check(registry);
  quor_check(command);
  quor_check(result);
  lock(registry);
  // On a miss, find_slot returns a free slot whose name is null.
  const Slot* slot = find_slot(registry->commands.slots, registry->commands.capacity, command);
  const bool found = slot->name != nullptr;
  if (found) *result = slot->command;
  unlock(registry);
  return found;
}

void cli_registry_lock(CliRegistry* registry) {
  quor_check(registry);
  lock(registry);
}

void cli_registry_unlock(CliRegistry* registry) {
  quor_check(registry);
  unlock(registry);
}

// Returns the live table without locking; it is only for use between cli_registry_lock and
// cli_registry_unlock.
CliRegistryCommandDict* cli_registry_get_commands(CliRegistry* registry) {
  quor_check(registry);
  return &registry->commands;
}

size_t cli_registry_command_dict_size(const CliRegistryCommandDict* commands) {
  quor_check(commands);
  // Names stored, not slots; replacements do not change it.
  return commands->count;
}

bool cli_registry_command_dict_next(const CliRegistryCommandDict* commands, size_t* cursor,
                                    const QuorString** name, const CliRegistryCommand** command) {
  quor_check(commands);
  quor_check(cursor);
  // The cursor is a slot index. It moves past the slot it returns, so the next call resumes after
  // that slot. It ends when it reaches capacity.
  while (*cursor < commands->capacity) {
    const Slot& slot = commands->slots[(*cursor)++];
    if (!slot.name) continue;
    if (name) *name = slot.name;
    // A pointer into the slot, not a copy.
    if (command) *command = &slot.command;
    return true;
  }
  return false;
}

}  // extern "C"
