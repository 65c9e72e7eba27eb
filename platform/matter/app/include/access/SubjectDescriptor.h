#pragma once
// Who is asking: the kind of session a request came over and, for an operational (CASE)
// session, its fabric and node. A PASE session has no fabric until AddNOC gives it one; cluster
// servers use this to require a fabric or the commissioning session.
#include <lib/core/DataModelTypes.h>

namespace chip {
namespace Access {

enum class AuthMode : uint8_t {
  kNone = 0,
  kPase = 1,
  kCase = 2,
  kGroup = 3,
};

struct SubjectDescriptor {
  FabricIndex fabricIndex = kUndefinedFabricIndex;
  AuthMode authMode = AuthMode::kNone;
  NodeId subject = 0;  // the peer's node id (CASE), or the passcode id (PASE)
};

}  // namespace Access
}  // namespace chip
