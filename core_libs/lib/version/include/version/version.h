// The build's version record: which sources, which branch, when, and for which hardware.
//
// The record is a constant filled in by the build. Every accessor takes a record and returns
// one of its fields; given null it returns the running build's own value. All functions may be
// called from any context.
#pragma once

#include <stdbool.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define VERSION_MAGIC 0xBE40u
#define VERSION_MAJOR 1u
#define VERSION_MINOR 1u

typedef struct {
  uint16_t magic;  // VERSION_MAGIC
  uint8_t major;   // record layout
  uint8_t minor;
  const char* git_hash;    // short commit hash, "unknown" for a build outside git
  const char* git_branch;
  const char* build_date;  // YYYY-MM-DD
  const char* version;     // release name
  uint8_t target;          // hardware target number
  bool build_is_dirty;     // built with uncommitted changes to tracked files
  const char* firmware_origin;
  const char* git_origin;  // remote URL, or "local"
} Version;

// The running build's record.
const Version* version_get(void);

const char* version_get_githash(const Version* v);
const char* version_get_gitbranch(const Version* v);
// The running build's branch number (commits on the branch up to the build); ignores `v`.
const char* version_get_gitbranchnum(const Version* v);
const char* version_get_builddate(const Version* v);
const char* version_get_version(const Version* v);
uint8_t version_get_target(const Version* v);
bool version_get_dirty_flag(const Version* v);
const char* version_get_firmware_origin(const Version* v);
const char* version_get_git_origin(const Version* v);

#ifdef __cplusplus
}
#endif
