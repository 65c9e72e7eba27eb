// The NVM3 calls over the log.
#include "nvm3/nvm3.h"

#include <cstring>

#include "nvm3_store.h"

struct nvm3_Handle {
  int unused;
};

namespace {

nvm3_Handle default_handle;

// Holds the user's lock for one operation.
class Locked {
 public:
  Locked() { nvm3_lockBegin(); }
  ~Locked() { nvm3_lockEnd(); }
  Locked(const Locked&) = delete;
  Locked& operator=(const Locked&) = delete;
};

// Whether the store can serve an operation; reopens it after a failed flash operation.
Ecode_t ready(nvm3_Handle_t* h) {
  if (h != nvm3_defaultHandle) return ECODE_NVM3_ERR_PARAMETER;
  nvm3::Store& s = nvm3::store();
  if (!s.opened) return ECODE_NVM3_ERR_NOT_OPENED;
  if (s.broken) {
    const Ecode_t status = nvm3::open_store();
    if (status != ECODE_NVM3_OK) return status;
  }
  return ECODE_NVM3_OK;
}

// A flash failure leaves the in-memory view in doubt: the next operation reopens the store.
Ecode_t settle(Ecode_t status) {
  if (status == ECODE_NVM3_ERR_WRITE_FAILED || status == ECODE_NVM3_ERR_READ_FAILED ||
      status == ECODE_NVM3_ERR_ERASE_FAILED)
    nvm3::store().broken = true;
  return status;
}

// Marks the object's newest copy as corrupt (once) and reports it.
Ecode_t corrupt(uint32_t key) {
  nvm3::Store& s = nvm3::store();
  nvm3::CacheEntry* e = s.cache.find(key);
  if (e == nullptr || !e->corrupt) s.diag.corruptObjects++;
  if (e != nullptr) e->corrupt = true;
  return ECODE_NVM3_ERR_OBJECT_CORRUPT;
}

// Reads bytes [offset, offset + len) of the newest copy of `key`, which must be of `kind`,
// after checking its header and its whole body. On corruption `out` is cleared.
Ecode_t read_object(uint32_t key, nvm3::Kind kind, void* out, size_t offset, size_t len) {
  if (key > NVM3_KEY_MAX) return ECODE_NVM3_ERR_KEY_INVALID;
  nvm3::CacheEntry e;
  if (!nvm3::lookup(key, e)) return ECODE_NVM3_ERR_KEY_NOT_FOUND;
  if (e.corrupt) return ECODE_NVM3_ERR_OBJECT_CORRUPT;
  if (e.kind != static_cast<uint8_t>(kind))
    return kind == nvm3::Kind::Data ? ECODE_NVM3_ERR_OBJECT_IS_NOT_DATA : ECODE_NVM3_ERR_OBJECT_IS_NOT_A_COUNTER;
  if (offset > e.size || len > e.size - offset) return ECODE_NVM3_ERR_READ_DATA_SIZE;
  nvm3::Found f{e.pos, {}, true};
  if (!nvm3::read_at(e.pos, &f.header, sizeof f.header)) return settle(ECODE_NVM3_ERR_READ_FAILED);
  if (!nvm3::object_header_valid(f.header) || f.header.key != key || f.header.size != e.size) return corrupt(key);
  const nvm3::BodyCheck check =
      nvm3::check_body(f, out, static_cast<uint32_t>(offset), static_cast<uint32_t>(len));
  if (check == nvm3::BodyCheck::ReadFailed) return settle(ECODE_NVM3_ERR_READ_FAILED);
  if (check == nvm3::BodyCheck::Corrupt) {
    if (len > 0) std::memset(out, 0, len);
    return corrupt(key);
  }
  return ECODE_NVM3_OK;
}

Ecode_t write_object(uint32_t key, nvm3::Kind kind, const void* value, size_t len) {
  // A deletion marker holds no live data: repacking drops it.
  const Ecode_t status =
      nvm3::make_room(nvm3::extent(static_cast<uint32_t>(len)), kind != nvm3::Kind::Deleted, key);
  if (status != ECODE_NVM3_OK) return settle(status);
  return settle(nvm3::append(key, kind, value, static_cast<uint16_t>(len)));
}

}  // namespace

namespace nvm3 {

Store& store() {
  static Store instance;
  return instance;
}

}  // namespace nvm3

extern "C" {

nvm3_Handle_t* const nvm3_defaultHandle = &default_handle;

Ecode_t nvm3_initDefault(void) {
  Locked lock;
  nvm3::store().diag = {};
  return nvm3::open_store();
}

Ecode_t nvm3_getObjectInfo(nvm3_Handle_t* h, nvm3_ObjectKey_t key, uint32_t* type, size_t* len) {
  Locked lock;
  Ecode_t status = ready(h);
  if (status != ECODE_NVM3_OK) return status;
  if (key > NVM3_KEY_MAX) return ECODE_NVM3_ERR_KEY_INVALID;
  nvm3::CacheEntry e;
  if (!nvm3::lookup(key, e)) return ECODE_NVM3_ERR_KEY_NOT_FOUND;
  if (e.corrupt) return ECODE_NVM3_ERR_OBJECT_CORRUPT;
  if (type != nullptr)
    *type = e.kind == static_cast<uint8_t>(nvm3::Kind::Counter) ? NVM3_OBJECTTYPE_COUNTER : NVM3_OBJECTTYPE_DATA;
  if (len != nullptr) *len = e.size;
  return ECODE_NVM3_OK;
}

Ecode_t nvm3_readData(nvm3_Handle_t* h, nvm3_ObjectKey_t key, void* value, size_t len) {
  return nvm3_readPartialData(h, key, value, 0, len);
}

Ecode_t nvm3_readPartialData(nvm3_Handle_t* h, nvm3_ObjectKey_t key, void* value, size_t offset, size_t len) {
  Locked lock;
  const Ecode_t status = ready(h);
  if (status != ECODE_NVM3_OK) return status;
  if (value == nullptr && len > 0) return ECODE_NVM3_ERR_PARAMETER;
  return read_object(key, nvm3::Kind::Data, value, offset, len);
}

Ecode_t nvm3_writeData(nvm3_Handle_t* h, nvm3_ObjectKey_t key, const void* value, size_t len) {
  Locked lock;
  const Ecode_t status = ready(h);
  if (status != ECODE_NVM3_OK) return status;
  if (key > NVM3_KEY_MAX) return ECODE_NVM3_ERR_KEY_INVALID;
  if (len > NVM3_MAX_OBJECT_SIZE) return ECODE_NVM3_ERR_WRITE_DATA_SIZE;
  if (value == nullptr && len > 0) return ECODE_NVM3_ERR_PARAMETER;
  return write_object(key, nvm3::Kind::Data, value, len);
}

Ecode_t nvm3_readCounter(nvm3_Handle_t* h, nvm3_ObjectKey_t key, uint32_t* value) {
  Locked lock;
  const Ecode_t status = ready(h);
  if (status != ECODE_NVM3_OK) return status;
  if (value == nullptr) return ECODE_NVM3_ERR_PARAMETER;
  return read_object(key, nvm3::Kind::Counter, value, 0, sizeof *value);
}

Ecode_t nvm3_writeCounter(nvm3_Handle_t* h, nvm3_ObjectKey_t key, uint32_t value) {
  Locked lock;
  const Ecode_t status = ready(h);
  if (status != ECODE_NVM3_OK) return status;
  if (key > NVM3_KEY_MAX) return ECODE_NVM3_ERR_KEY_INVALID;
  return write_object(key, nvm3::Kind::Counter, &value, sizeof value);
}

Ecode_t nvm3_incrementCounter(nvm3_Handle_t* h, nvm3_ObjectKey_t key, uint32_t* newValue) {
  Locked lock;
  Ecode_t status = ready(h);
  if (status != ECODE_NVM3_OK) return status;
  uint32_t value = 0;
  status = read_object(key, nvm3::Kind::Counter, &value, 0, sizeof value);
  if (status != ECODE_NVM3_OK && status != ECODE_NVM3_ERR_KEY_NOT_FOUND) return status;
  value++;
  status = write_object(key, nvm3::Kind::Counter, &value, sizeof value);
  if (status == ECODE_NVM3_OK && newValue != nullptr) *newValue = value;
  return status;
}

Ecode_t nvm3_deleteObject(nvm3_Handle_t* h, nvm3_ObjectKey_t key) {
  Locked lock;
  Ecode_t status = ready(h);
  if (status != ECODE_NVM3_OK) return status;
  if (key > NVM3_KEY_MAX) return ECODE_NVM3_ERR_KEY_INVALID;
  nvm3::CacheEntry e;
  if (!nvm3::lookup(key, e)) return ECODE_NVM3_ERR_KEY_NOT_FOUND;
  status = write_object(key, nvm3::Kind::Deleted, nullptr, 0);
  nvm3::Store& s = nvm3::store();
  // A slot came free in a cache that could not hold every object: fill it again.
  if (status == ECODE_NVM3_OK && !s.cache.complete() && !nvm3::rebuild_cache()) return settle(ECODE_NVM3_ERR_READ_FAILED);
  return status;
}

Ecode_t nvm3_eraseAll(nvm3_Handle_t* h) {
  Locked lock;
  const Ecode_t status = ready(h);
  if (status != ECODE_NVM3_OK) return status;
  nvm3::Store& s = nvm3::store();
  // Oldest page first: whatever a cut leaves is an older state minus whole pages, so no
  // deleted object can come back.
  const uint32_t next_seq = s.empty ? 0 : s.head_seq + 1;
  if (!s.empty) {
    for (uint32_t seq = s.tail_seq; seq <= s.head_seq; ++seq) {
      if (!nvm3::retire_and_erase(seq % nvm3::kPages)) return settle(ECODE_NVM3_ERR_ERASE_FAILED);
      s.tail_seq = seq + 1;
    }
  }
  for (uint32_t p = 0; p < nvm3::kPages; ++p) {
    if (!s.blank[p] && !nvm3::retire_and_erase(p)) return settle(ECODE_NVM3_ERR_ERASE_FAILED);
  }
  s.empty = true;
  s.head_seq = next_seq - 1;
  s.tail_seq = next_seq;
  s.head_pos = static_cast<uint64_t>(next_seq) * nvm3::kPagePayload;
  s.tail_start = s.head_pos;
  s.cache.clear();
  s.live = 0;
  return ECODE_NVM3_OK;
}

size_t nvm3_enumObjects(nvm3_Handle_t* h, nvm3_ObjectKey_t* keyListPtr, size_t keyListSize, nvm3_ObjectKey_t keyMin,
                        nvm3_ObjectKey_t keyMax) {
  Locked lock;
  if (ready(h) != ECODE_NVM3_OK || (keyListPtr == nullptr && keyListSize > 0)) return 0;
  nvm3::Store& s = nvm3::store();
  if (s.empty) return 0;
  // The log holds every live object; a copy counts where it is the newest one of its key, so
  // each key is counted once, whether or not the cache holds it.
  size_t found = 0;
  uint64_t pos = s.tail_start;
  nvm3::Found f;
  while (nvm3::next_object(pos, s.head_pos, f, false)) {
    pos = f.pos + nvm3::extent(f.header.size);
    const uint32_t key = f.header.key;
    if (!f.committed || f.header.kind == static_cast<uint8_t>(nvm3::Kind::Deleted) || key < keyMin || key > keyMax) continue;
    nvm3::CacheEntry e;
    if (!nvm3::lookup(key, e) || e.pos != f.pos) continue;
    if (found < keyListSize) keyListPtr[found] = key;
    ++found;
  }
  return found;
}

Ecode_t nvm3_getDiagnostics(nvm3_Handle_t* h, nvm3_Diagnostics_t* out) {
  Locked lock;
  if (h != nvm3_defaultHandle || out == nullptr) return ECODE_NVM3_ERR_PARAMETER;
  *out = nvm3::store().diag;
  return ECODE_NVM3_OK;
}

}  // extern "C"
