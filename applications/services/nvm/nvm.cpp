// The storage service over the NVM3 store: its lock hooks, start-up and operations.
#include "nvm/nvm.h"

#include "nvm3/nvm3.h"
#include "nwp/sl_si91x.h"
#include "quor/core/quor_check.h"
#include "quor/core/quor_log.h"
#include "quor/core/quor_mutex.h"
#include "quor/core/quor_record.h"

struct Nvm {
  // Held for each store operation (through the lock hooks) and around a purge. Recursive, so
  // that a change after a purge can reopen the store and make the change under one hold.
  QuorMutex* lock;
  // The area was erased behind the store's back: its view of the log is stale, and appending
  // to it would program objects into pages without headers, lost at the next start.
  bool reopen_before_change;
};

namespace {

constexpr const char kTag[] = "Nvm";

Nvm nvm_instance = {nullptr, false};

Nvm* checked(Nvm* nvm) {
  quor_check(nvm != nullptr);
  return nvm;
}

// Runs `change` under the lock, reopening the store first when a purge left it stale.
template <typename Change>
bool change_store(Nvm* nvm, Change change) {
  nvm3_lockBegin();
  bool ok = true;
  if (checked(nvm)->reopen_before_change) {
    ok = nvm3_initDefault() == ECODE_NVM3_OK;
    if (ok) nvm->reopen_before_change = false;
  }
  ok = ok && change() == ECODE_NVM3_OK;
  nvm3_lockEnd();
  return ok;
}

}  // namespace

extern "C" {

// The store calls these around every operation. Before the service has started there is no
// lock: the store then has one user at a time (the start-up itself, or a test driving it alone).
void nvm3_lockBegin(void) {
  if (nvm_instance.lock == nullptr) return;
  quor_check(quor_mutex_acquire(nvm_instance.lock, QuorWaitForever) == QuorStatusOk);
}

void nvm3_lockEnd(void) {
  if (nvm_instance.lock == nullptr) return;
  quor_check(quor_mutex_release(nvm_instance.lock) == QuorStatusOk);
}

void nvm_on_system_start(void) {
  // The network processor must run before the store is used: a purge goes through it.
  quor_record_open("wifi");
  quor_check(nvm_instance.lock == nullptr);
  nvm_instance.lock = quor_mutex_alloc(QuorMutexTypeRecursive);
  quor_check(nvm3_initDefault() == ECODE_NVM3_OK);
  quor_record_create(NVM_RECORD_NAME, &nvm_instance);
  QUOR_LOG_I(kTag, "Init OK");
}

bool nvm_exists(Nvm* nvm, uint32_t key, size_t* length) {
  checked(nvm);
  size_t size = 0;
  if (nvm3_getObjectInfo(nvm3_defaultHandle, key, nullptr, &size) != ECODE_NVM3_OK) return false;
  if (length != nullptr) *length = size;
  return true;
}

bool nvm_read(Nvm* nvm, uint32_t key, void* data, size_t length) {
  checked(nvm);
  quor_check(data != nullptr);
  return nvm3_readData(nvm3_defaultHandle, key, data, length) == ECODE_NVM3_OK;
}

bool nvm_read_partial(Nvm* nvm, uint32_t key, void* data, size_t offset, size_t length) {
  checked(nvm);
  quor_check(data != nullptr);
  return nvm3_readPartialData(nvm3_defaultHandle, key, data, offset, length) == ECODE_NVM3_OK;
}

bool nvm_write(Nvm* nvm, uint32_t key, const void* data, size_t length) {
  quor_check(data != nullptr);
  return change_store(nvm, [&] { return nvm3_writeData(nvm3_defaultHandle, key, data, length); });
}

bool nvm_read_counter(Nvm* nvm, uint32_t key, uint32_t* value) {
  checked(nvm);
  quor_check(value != nullptr);
  return nvm3_readCounter(nvm3_defaultHandle, key, value) == ECODE_NVM3_OK;
}

bool nvm_write_counter(Nvm* nvm, uint32_t key, uint32_t value) {
  return change_store(nvm, [&] { return nvm3_writeCounter(nvm3_defaultHandle, key, value); });
}

bool nvm_increment_counter(Nvm* nvm, uint32_t key, uint32_t* new_value) {
  return change_store(nvm, [&] { return nvm3_incrementCounter(nvm3_defaultHandle, key, new_value); });
}

bool nvm_delete(Nvm* nvm, uint32_t key) {
  return change_store(nvm, [&] { return nvm3_deleteObject(nvm3_defaultHandle, key); });
}

bool nvm_erase_all(Nvm* nvm) {
  return change_store(nvm, [] { return nvm3_eraseAll(nvm3_defaultHandle); });
}

bool nvm_purge_all(Nvm* nvm) {
  checked(nvm);
  nvm3_lockBegin();
  const sl_status_t status =
      sl_si91x_command_to_write_common_flash(NVM3_AREA_ADDRESS, nullptr, NVM3_AREA_SIZE, SL_SI91X_COMMON_FLASH_ERASE);
  // Even a failed erase may have erased some pages.
  nvm->reopen_before_change = true;
  nvm3_lockEnd();
  return status == SL_STATUS_OK;
}

size_t nvm_list_keys(Nvm* nvm, uint32_t* keys, size_t capacity, uint32_t key_min, uint32_t key_max) {
  checked(nvm);
  quor_check(keys != nullptr || capacity == 0);
  return nvm3_enumObjects(nvm3_defaultHandle, keys, capacity, key_min, key_max);
}

}  // extern "C"
