// Records: well-known names ("wifi", "intercom", ...) under which services publish their objects.
// Opening a name that is not published yet waits until its owner creates it, so services need no
// start-up order among themselves.
//
// All functions crash before `quor_record_init` or for a null name. Names are compared by content
// and the registry keeps the caller's pointer: pass strings that live for ever (constants).
// Threads only.
#pragma once

#ifdef __cplusplus
extern "C" {
#endif

// Creates the registry. Once, at start-up (called by quor_init).
void quor_record_init(void);

// Publishes `data` under `name` and releases every thread waiting to open it. A name can be
// created only once (a second create crashes).
void quor_record_create(const char* name, void* data);

// Counts the caller as a holder of `name`, waits without limit until the record is created, and
// returns its data. Pair with `quor_record_close`.
void* quor_record_open(const char* name);

// Ends one open of `name`, which must have been opened or created before.
void quor_record_close(const char* name);

#ifdef __cplusplus
}
#endif
