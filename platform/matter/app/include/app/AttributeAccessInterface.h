#pragma once
// The cluster code behind attributes that are not in the attribute table (flag EXT) or that a
// cluster wants to serve itself: registered for one cluster on one endpoint, or on every
// endpoint (kInvalidEndpointId). A read or write of such a cluster's attribute goes to the
// interface first; one that encodes (decodes) nothing leaves the attribute to the table.
//
// Returned errors become the request's status: a status error (CHIP_IM_GLOBAL_STATUS) its own
// status, any other error Failure.
#include <app/AttributeValueDecoder.h>
#include <app/AttributeValueEncoder.h>
#include <app/ConcreteAttributePath.h>

namespace chip {
namespace app {

class AttributeAccessInterface {
 public:
  constexpr AttributeAccessInterface(EndpointId endpoint, ClusterId cluster) : mEndpointId(endpoint), mClusterId(cluster) {}
  virtual ~AttributeAccessInterface() = default;

  virtual CHIP_ERROR Read(const ConcreteReadAttributePath& path, AttributeValueEncoder& encoder) = 0;
  virtual CHIP_ERROR Write(const ConcreteDataAttributePath& path, AttributeValueDecoder& decoder) {
    (void)path;
    (void)decoder;
    return CHIP_NO_ERROR;
  }

  bool Matches(EndpointId endpoint, ClusterId cluster) const {
    return mClusterId == cluster && (mEndpointId == kInvalidEndpointId || mEndpointId == endpoint);
  }
  EndpointId GetEndpointId() const { return mEndpointId; }
  ClusterId GetClusterId() const { return mClusterId; }

  AttributeAccessInterface* GetNext() const { return mNext; }
  void SetNext(AttributeAccessInterface* next) { mNext = next; }

 private:
  friend class AttributeAccessInterfaceRegistry;

  EndpointId mEndpointId;
  ClusterId mClusterId;
  AttributeAccessInterface* mNext = nullptr;
};

// The registered interfaces, an intrusive list (nothing allocated). Matter thread only.
class AttributeAccessInterfaceRegistry {
 public:
  static AttributeAccessInterfaceRegistry& Instance();

  // False when an interface for the same endpoint and cluster is registered already.
  bool Register(AttributeAccessInterface* attrOverride);
  void Unregister(AttributeAccessInterface* attrOverride);
  // The interface for the path: one registered for its endpoint before one for every endpoint.
  AttributeAccessInterface* Get(EndpointId endpoint, ClusterId cluster) const;

 private:
  AttributeAccessInterface* mFirst = nullptr;
};

}  // namespace app
}  // namespace chip
