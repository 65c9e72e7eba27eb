// The registry of attribute access interfaces: an intrusive list, nothing allocated.
#include <app/AttributeAccessInterface.h>

namespace chip {
namespace app {
namespace {
// This is the one registry that Instance returns.
AttributeAccessInterfaceRegistry gRegistry;
}  // namespace

AttributeAccessInterfaceRegistry& AttributeAccessInterfaceRegistry::Instance() { return gRegistry; }

// Refuses null, an object already on the list, and a second entry with the same cluster and
// endpoint. Otherwise it pushes the object at the head, so the list runs newest first. The object
// is linked in place, so it must outlive its registration.
bool AttributeAccessInterfaceRegistry::Register(AttributeAccessInterface* attrOverride) {
  if (attrOverride == nullptr) return false;
  for (AttributeAccessInterface* cur = mFirst; cur != nullptr; cur = cur->GetNext()) {
    if (cur == attrOverride) return false;
    if (cur->GetClusterId() == attrOverride->GetClusterId() && cur->GetEndpointId() == attrOverride->GetEndpointId()) {
      return false;
    }
  }
  attrOverride->SetNext(mFirst);
  mFirst = attrOverride;
  return true;
}

void AttributeAccessInterfaceRegistry::Unregister(AttributeAccessInterface* attrOverride) {
  // Walking the link fields rather than the nodes lets the head be removed like any other entry.
  // An object not on the list leaves it unchanged.
  for (AttributeAccessInterface** link = &mFirst; *link != nullptr; link = &(*link)->mNext) {
    if (*link == attrOverride) {
      *link = attrOverride->GetNext();
      attrOverride->SetNext(nullptr);
      return;
    }
  }
}

// An exact endpoint match wins at once. Other entries that Matches accepts are kept, and the last
// of them in list order, the earliest registered, is returned only when no exact match exists.
AttributeAccessInterface* AttributeAccessInterfaceRegistry::Get(EndpointId endpoint, ClusterId cluster) const {
  AttributeAccessInterface* wildcard = nullptr;
  for (AttributeAccessInterface* cur = mFirst; cur != nullptr; cur = cur->GetNext()) {
    if (!cur->Matches(endpoint, cluster)) continue;
    if (cur->GetEndpointId() == endpoint) return cur;
    wildcard = cur;
  }
  return wildcard;
}

}  // namespace app
}  // namespace chip
