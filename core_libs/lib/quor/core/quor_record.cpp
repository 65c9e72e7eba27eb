#include "quor/core/quor_record.h"

#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include "quor/core/quor_check.h"
#include "quor/core/quor_event_flag.h"
#include "quor/core/quor_mutex.h"
#include "quor/core/quor_thread.h"

namespace {

// Bit of a record's event flag that says it has data.
constexpr uint32_t kRecordReady = 1u << 0;

// A system publishes a few dozen names at most; a small fixed table keeps chains short.
constexpr size_t kBucketCount = 16;

struct QuorRecordData {
  const char* name;  // the caller's pointer, compared by content
  QuorEventFlag* flags;
  void* data;
  size_t holders_count;
  QuorRecordData* next;  // in the same bucket
};

struct QuorRecord {
  QuorMutex* mutex;
  QuorRecordData* records[kBucketCount];
};

QuorRecord* registry = nullptr;

size_t bucket_of(const char* name) {
  uint32_t hash = 2166136261u;  // FNV-1a
  for (const char* c = name; *c; ++c) {
    hash = (hash ^ static_cast<uint8_t>(*c)) * 16777619u;
  }
  return hash % kBucketCount;
}

QuorRecordData* find(const char* name) {
  for (QuorRecordData* entry = registry->records[bucket_of(name)]; entry; entry = entry->next) {
    if (strcmp(entry->name, name) == 0) return entry;
  }
  return nullptr;
}

// A known-but-empty entry is created on first use, by whichever of open and create comes first.
QuorRecordData* find_or_create(const char* name) {
  if (QuorRecordData* entry = find(name)) return entry;
  auto* entry = static_cast<QuorRecordData*>(malloc(sizeof(QuorRecordData)));
  entry->name = name;
  entry->flags = quor_event_flag_alloc();
  QuorRecordData*& head = registry->records[bucket_of(name)];
  entry->next = head;
  head = entry;
  return entry;
}

void lock() {
  quor_check(quor_mutex_acquire(registry->mutex, QuorWaitForever) == QuorStatusOk);
}

void unlock() {
  quor_check(quor_mutex_release(registry->mutex) == QuorStatusOk);
}

void check_ready(const char* name) {
  quor_check(registry);
  quor_check(name);
}

}  // namespace

void quor_record_init(void) {
  quor_check(!registry);
  registry = static_cast<QuorRecord*>(malloc(sizeof(QuorRecord)));
  registry->mutex = quor_mutex_alloc(QuorMutexTypeNormal);
}

void quor_record_create(const char* name, void* data) {
  check_ready(name);
  lock();
  QuorRecordData* entry = find_or_create(name);
  quor_check(entry->data == nullptr);
  entry->data = data;
  quor_event_flag_set(entry->flags, kRecordReady);
  unlock();
}

void* quor_record_open(const char* name) {
  check_ready(name);
  lock();
  QuorRecordData* entry = find_or_create(name);
  ++entry->holders_count;
  unlock();
  // Outside the lock: the creator needs it to publish.
  const uint32_t seen = quor_event_flag_wait(entry->flags, kRecordReady,
                                             QuorFlagWaitAny | QuorFlagNoClear, QuorWaitForever);
  quor_check(seen == kRecordReady);
  return entry->data;
}

void quor_record_close(const char* name) {
  check_ready(name);
  lock();
  QuorRecordData* entry = find(name);
  quor_check(entry);
  --entry->holders_count;
  unlock();
}
