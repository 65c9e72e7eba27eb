// The NVM storage service: one store of small non-volatile objects shared by the whole system
// (BLE bonding data, the Matter configuration), kept by the NVM3 store in the chip's flash.
//
// Objects are named by a key (up to 0xFFFFF); each is a data object of up to 4092 bytes or a
// 32-bit counter. Clients get the `Nvm` by opening the record "nvm" (NVM_RECORD_NAME), which
// waits until the store is ready. Every operation may be called from any thread (not from an
// interrupt) and runs on the caller's thread; operations of different threads never interleave.
// Each returns true exactly when the store's call succeeded; a missing object is an ordinary
// false. A null `nvm`, or a null pointer marked "required", is a failed check.
#pragma once

#include <stdbool.h>
#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define NVM_RECORD_NAME "nvm"
#define NVM_KEY_MAX 0xFFFFFu
#define NVM_MAX_OBJECT_SIZE 4092u

typedef struct Nvm Nvm;

// On-system-start hook: waits for the record "wifi" (the network processor is running), opens
// the store and publishes the record "nvm", logging "Init OK". Once per system: a second start,
// or a store that cannot be opened, is a failed check.
void nvm_on_system_start(void);

// Whether an object of either kind exists; its size in bytes (4 for a counter) goes to
// `length` when that is not null.
bool nvm_exists(Nvm* nvm, uint32_t key, size_t* length);
// The first `length` bytes of a data object (`data` required; `length` up to its size).
bool nvm_read(Nvm* nvm, uint32_t key, void* data, size_t length);
// `length` bytes from `offset` of a data object (`data` required); the range lies inside it.
bool nvm_read_partial(Nvm* nvm, uint32_t key, void* data, size_t offset, size_t length);
// Creates or replaces a data object of `length` (0..4092) bytes (`data` required).
bool nvm_write(Nvm* nvm, uint32_t key, const void* data, size_t length);
bool nvm_read_counter(Nvm* nvm, uint32_t key, uint32_t* value);
// Creates or replaces a counter.
bool nvm_write_counter(Nvm* nvm, uint32_t key, uint32_t value);
// Adds one to a counter (a missing one counts from 0); `new_value` may be null.
bool nvm_increment_counter(Nvm* nvm, uint32_t key, uint32_t* new_value);
// Removes an object of either kind; false when there is none.
bool nvm_delete(Nvm* nvm, uint32_t key);
// Erases the store through the store itself: empty and ready at once.
bool nvm_erase_all(Nvm* nvm);
// Erases the store's whole flash area with one network-processor command, without the store
// knowing. Until the next start, objects the store had cached may still be found by
// nvm_exists (their reads fail: their bytes are gone); the first change after a purge
// (write, counter write or increment, delete, erase) reopens the store first, over the erased
// area, so nothing written after a purge is lost and nothing purged comes back.
bool nvm_purge_all(Nvm* nvm);

// Up to `capacity` keys of the objects in [key_min, key_max] into `keys` (required when
// `capacity` > 0), in no particular order; returns how many there are in all.
size_t nvm_list_keys(Nvm* nvm, uint32_t* keys, size_t capacity, uint32_t key_min, uint32_t key_max);

#ifdef __cplusplus
}
#endif
