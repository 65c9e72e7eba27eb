/*
 * Serves fields of version records: each accessor reads a field of the record it is given, falling
 * back to the build's own `version` when given null through or_own. The branch number is a
 * separate generated symbol, so it is always the running build's.
 */
#include "version/version.h"

// Written by the build (version_generate.cmake) into the build tree.
extern "C" const Version version;
// Not a field of Version, so no other record can supply it; version_get_gitbranchnum returns it
// whatever `v` is.
extern "C" const char version_branch_number[];

namespace {

// Returns the given record unchanged; only null is replaced by the build's own.
const Version* or_own(const Version* v) { return v != nullptr ? v : &version; }

}  // namespace

extern "C" {

const Version* version_get(void) { return &version; }

const char* version_get_githash(const Version* v) { return or_own(v)->git_hash; }
const char* version_get_gitbranch(const Version* v) { return or_own(v)->git_branch; }
const char* version_get_gitbranchnum(const Version* /*v*/) { return version_branch_number; }
const char* version_get_builddate(const Version* v) { return or_own(v)->build_date; }
const char* version_get_version(const Version* v) { return or_own(v)->version; }
uint8_t version_get_target(const Version* v) { return or_own(v)->target; }
bool version_get_dirty_flag(const Version* v) { return or_own(v)->build_is_dirty; }
const char* version_get_firmware_origin(const Version* v) { return or_own(v)->firmware_origin; }
const char* version_get_git_origin(const Version* v) { return or_own(v)->git_origin; }

}  // extern "C"
