// Non-volatile object store with the NVM3 calls the firmware makes: data objects of up to 4092
// bytes and 32-bit counters under 20-bit keys, kept in a log over the chip's flash that
// survives a power cut at any point.
//
// One instance exists, the default one (`nvm3_defaultHandle`) over the 40,960-byte area at
// 0x083F5000, opened by nvm3_initDefault(). Every call may come from any thread: the store
// calls nvm3_lockBegin()/nvm3_lockEnd() around each operation, which its user provides (the
// defaults do nothing). Not from an interrupt.
//
// Results: ECODE_NVM3_OK (0) or one of the ECODE_NVM3_ERR_* values below. Buffers are the
// caller's; the store keeps no pointer to them.
#pragma once

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef uint32_t Ecode_t;
typedef uint32_t nvm3_ObjectKey_t;
typedef struct nvm3_Handle nvm3_Handle_t;

#define ECODE_NVM3_OK 0u
#define ECODE_NVM3_BASE 0xF00E0000u
// Not initialised (nvm3_initDefault not called or failed).
#define ECODE_NVM3_ERR_NOT_OPENED (ECODE_NVM3_BASE | 0x01u)
// A null pointer where data is needed, or another bad argument.
#define ECODE_NVM3_ERR_PARAMETER (ECODE_NVM3_BASE | 0x02u)
// A key above NVM3_KEY_MAX.
#define ECODE_NVM3_ERR_KEY_INVALID (ECODE_NVM3_BASE | 0x03u)
// No object (of either kind) under the key.
#define ECODE_NVM3_ERR_KEY_NOT_FOUND (ECODE_NVM3_BASE | 0x04u)
// The object is a counter where data was asked for.
#define ECODE_NVM3_ERR_OBJECT_IS_NOT_DATA (ECODE_NVM3_BASE | 0x05u)
// The object is data where a counter was asked for.
#define ECODE_NVM3_ERR_OBJECT_IS_NOT_A_COUNTER (ECODE_NVM3_BASE | 0x06u)
// A write larger than NVM3_MAX_OBJECT_SIZE.
#define ECODE_NVM3_ERR_WRITE_DATA_SIZE (ECODE_NVM3_BASE | 0x07u)
// A read past the end of the object.
#define ECODE_NVM3_ERR_READ_DATA_SIZE (ECODE_NVM3_BASE | 0x08u)
// Even after repacking, the area has no room for the object.
#define ECODE_NVM3_ERR_STORAGE_FULL (ECODE_NVM3_BASE | 0x09u)
// The flash failed an operation (nothing is known to be written).
#define ECODE_NVM3_ERR_WRITE_FAILED (ECODE_NVM3_BASE | 0x0Au)
#define ECODE_NVM3_ERR_READ_FAILED (ECODE_NVM3_BASE | 0x0Bu)
#define ECODE_NVM3_ERR_ERASE_FAILED (ECODE_NVM3_BASE | 0x0Cu)
// The object's stored copy fails its checksum (a worn cell): its data is never returned.
#define ECODE_NVM3_ERR_OBJECT_CORRUPT (ECODE_NVM3_BASE | 0x0Du)

#define NVM3_KEY_MAX 0xFFFFFu
#define NVM3_MAX_OBJECT_SIZE 4092u
#define NVM3_CACHE_SIZE 200u
#define NVM3_AREA_ADDRESS 0x083F5000u
#define NVM3_AREA_SIZE 0xA000u

// Object kinds reported by nvm3_getObjectInfo.
#define NVM3_OBJECTTYPE_DATA 0u
#define NVM3_OBJECTTYPE_COUNTER 1u

extern nvm3_Handle_t* const nvm3_defaultHandle;

// Opens (or reopens) the default instance: finds the newest valid copy of every object in the
// area, whatever was interrupted before. Flash that holds no store is taken as an empty store.
// Fails only when the flash cannot be read.
Ecode_t nvm3_initDefault(void);

// Kind (NVM3_OBJECTTYPE_*) and size in bytes (4 for a counter) of the object; either out
// pointer may be null.
Ecode_t nvm3_getObjectInfo(nvm3_Handle_t* h, nvm3_ObjectKey_t key, uint32_t* type, size_t* len);
// Reads the first `len` bytes of a data object (`len` up to its size).
Ecode_t nvm3_readData(nvm3_Handle_t* h, nvm3_ObjectKey_t key, void* value, size_t len);
// Reads `len` bytes from `offset` of a data object; the range must lie inside it.
Ecode_t nvm3_readPartialData(nvm3_Handle_t* h, nvm3_ObjectKey_t key, void* value, size_t offset, size_t len);
// Creates or replaces a data object (0..NVM3_MAX_OBJECT_SIZE bytes). When it returns
// ECODE_NVM3_OK the new value survives any later power cut; when power fails inside it, the
// object holds either the old or the new value.
Ecode_t nvm3_writeData(nvm3_Handle_t* h, nvm3_ObjectKey_t key, const void* value, size_t len);
Ecode_t nvm3_readCounter(nvm3_Handle_t* h, nvm3_ObjectKey_t key, uint32_t* value);
// Creates or replaces a counter.
Ecode_t nvm3_writeCounter(nvm3_Handle_t* h, nvm3_ObjectKey_t key, uint32_t value);
// Adds one to a counter (a missing counter counts from 0); `newValue` may be null.
Ecode_t nvm3_incrementCounter(nvm3_Handle_t* h, nvm3_ObjectKey_t key, uint32_t* newValue);
// Removes an object of either kind; ECODE_NVM3_ERR_KEY_NOT_FOUND when there is none.
Ecode_t nvm3_deleteObject(nvm3_Handle_t* h, nvm3_ObjectKey_t key);
// Erases the whole area, leaving an empty store.
Ecode_t nvm3_eraseAll(nvm3_Handle_t* h);

// Keys of the objects (of either kind) in [keyMin, keyMax], in no particular order: stores up
// to `keyListSize` of them and returns how many there are (with a null list and size 0, only
// counts). 0 when the store is not open or cannot be read.
size_t nvm3_enumObjects(nvm3_Handle_t* h, nvm3_ObjectKey_t* keyListPtr, size_t keyListSize, nvm3_ObjectKey_t keyMin,
                        nvm3_ObjectKey_t keyMax);

// What the store has found wrong in flash since it was opened.
typedef struct {
  uint32_t corruptObjects;  // committed copies that failed a checksum (worn cells)
  uint32_t repacks;         // pages reclaimed by the garbage collector
} nvm3_Diagnostics_t;
Ecode_t nvm3_getDiagnostics(nvm3_Handle_t* h, nvm3_Diagnostics_t* out);

// Lock hooks, called around every operation. Weak defaults that do nothing; the firmware's
// storage service supplies the real ones.
void nvm3_lockBegin(void);
void nvm3_lockEnd(void);

#ifdef __cplusplus
}
#endif
