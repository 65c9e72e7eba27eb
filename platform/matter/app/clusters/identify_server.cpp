// The Identify cluster's server: the registrations, the countdown and the commands.
#include <app/clusters/identify-server/identify-server.h>

#include <app-common/zap-generated/attributes/Accessors.h>
#include <app-common/zap-generated/callback.h>
#include <app/util/attribute-storage.h>
#include <platform/CHIPDeviceLayer.h>

#include <algorithm>
#include <cstdint>

using chip::EndpointId;
using chip::Protocols::InteractionModel::Status;
namespace IdentifyCluster = chip::app::Clusters::Identify;
using IdentifyCluster::EffectIdentifierEnum;

namespace {

// Head of the registrations, kept in registration order.
Identify* gFirst = nullptr;

// New registrations go to the tail, so the first one made for an endpoint is the one found.
Identify* Registered(EndpointId endpoint) {
  for (Identify* cur = gFirst; cur != nullptr; cur = cur->next) {
    if (cur->mEndpoint == endpoint) return cur;
  }
  return nullptr;
}

// The endpoint is carried in the timer's context pointer, so each endpoint's one-second timer is a
// separate (callback, context) pair to start and cancel.
void* EndpointContext(EndpointId endpoint) { return reinterpret_cast<void*>(static_cast<uintptr_t>(endpoint)); }

// Lowers IdentifyTime by one and does not rearm itself; at 0, or when the attribute cannot be
// read, nothing happens.
void OnSecond(chip::System::Layer*, void* context) {
  const auto endpoint = static_cast<EndpointId>(reinterpret_cast<uintptr_t>(context));
  uint16_t remaining = 0;
  if (IdentifyCluster::Attributes::IdentifyTime::Get(endpoint, &remaining) == Status::Success && remaining > 0) {
    // The change callback below restarts the second for what is left.
    IdentifyCluster::Attributes::IdentifyTime::Set(endpoint, static_cast<uint16_t>(remaining - 1));
  }
}

// Identification of a fixed length for a TriggerEffect that no effect callback plays.
uint16_t EffectSeconds(EffectIdentifierEnum effect) {
  // Seconds of plain identification per effect; 0 means no fixed length, e.g. Breathe lasts 15 s
  // while StopEffect gives 0.
  switch (effect) {
    case EffectIdentifierEnum::kBlink:
      return 1;
    case EffectIdentifierEnum::kBreathe:
      return 15;
    case EffectIdentifierEnum::kOkay:
      return 2;
    case EffectIdentifierEnum::kChannelChange:
      return 8;
    default:
      return 0;
  }
}

// Known effects are those with a length plus Finish and Stop, which have none; any other
// identifier makes TriggerEffect answer ConstraintError.
bool IsKnownEffect(EffectIdentifierEnum effect) {
  return EffectSeconds(effect) > 0 || effect == EffectIdentifierEnum::kFinishEffect ||
         effect == EffectIdentifierEnum::kStopEffect;
}

}  // namespace

Identify::Identify(EndpointId endpoint, onIdentifyStartCb onIdentifyStart, onIdentifyStopCb onIdentifyStop,
                   IdentifyCluster::IdentifyTypeEnum identifyType, onEffectIdentifierCb onEffectIdentifier,
                   EffectIdentifierEnum effectIdentifier, IdentifyCluster::EffectVariantEnum effectVariant)
    : mEndpoint(endpoint),
      mOnIdentifyStart(onIdentifyStart),
      mOnIdentifyStop(onIdentifyStop),
      mIdentifyType(identifyType),
      mOnEffectIdentifier(onEffectIdentifier),
      mCurrentEffectIdentifier(effectIdentifier),
      mEffectIdentifier(effectIdentifier),
      mEffectVariant(effectVariant) {
  // Appends at the tail; only the first registration of the endpoint writes IdentifyType.
  Identify** link = &gFirst;
  while (*link != nullptr) link = &(*link)->next;
  *link = this;
  if (Registered(endpoint) == this) IdentifyCluster::Attributes::IdentifyType::Set(endpoint, identifyType);
}

// Only unlinks: a running countdown timer is not cancelled and the stop callback is not called.
Identify::~Identify() {
  for (Identify** link = &gFirst; *link != nullptr; link = &(*link)->next) {
    if (*link == this) {
      *link = next;
      break;
    }
  }
}

// Applies IdentifyType again when the endpoint starts, in case the registration came first.
void emberAfIdentifyClusterServerInitCallback(EndpointId endpoint) {
  if (Identify* identify = Registered(endpoint)) {
    IdentifyCluster::Attributes::IdentifyType::Set(endpoint, identify->mIdentifyType);
  }
}

// Runs on every change of IdentifyTime, including each decrement by OnSecond, which is how the
// countdown keeps going. Setting 3 calls the start callback and starts a second; it then reads 2,
// 1 and 0, and at 0 the timer is cancelled and the stop callback runs. mActive makes start and
// stop fire only on the change between zero and non-zero.
void MatterIdentifyClusterServerAttributeChangedCallback(const chip::app::ConcreteAttributePath& path) {
  if (path.mAttributeId != IdentifyCluster::Attributes::IdentifyTime::Id) return;
  const EndpointId endpoint = path.mEndpointId;
  uint16_t remaining = 0;
  if (IdentifyCluster::Attributes::IdentifyTime::Get(endpoint, &remaining) != Status::Success) return;
  Identify* identify = Registered(endpoint);
  auto& layer = chip::DeviceLayer::SystemLayer();
  if (remaining > 0) {
    layer.StartTimer(chip::System::Clock::Timeout(1000), OnSecond, EndpointContext(endpoint));
    if (identify != nullptr && !identify->mActive) {
      identify->mActive = true;
      if (identify->mOnIdentifyStart != nullptr) identify->mOnIdentifyStart(identify);
    }
  } else {
    layer.CancelTimer(OnSecond, EndpointContext(endpoint));
    if (identify != nullptr && identify->mActive) {
      identify->mActive = false;
      if (identify->mOnIdentifyStop != nullptr) identify->mOnIdentifyStop(identify);
    }
  }
}

namespace chip {
namespace app {
namespace Clusters {
namespace Identify {

bool emberAfIdentifyClusterIdentifyCallback(CommandHandler* handler, const ConcreteCommandPath& path,
                                            const Commands::Identify::DecodableType& data) {
  // Only writes IdentifyTime (0 stops identifying); the change callback does the rest, and the
  // write's status is the answer.
  handler->AddStatus(path, Attributes::IdentifyTime::Set(path.mEndpointId, data.identifyTime));
  return true;
}

bool emberAfIdentifyClusterTriggerEffectCallback(CommandHandler* handler, const ConcreteCommandPath& path,
                                                 const Commands::TriggerEffect::DecodableType& data) {
  if (!IsKnownEffect(data.effectIdentifier)) {
    handler->AddStatus(path, Status::ConstraintError);
    return true;
  }
  const EndpointId endpoint = path.mEndpointId;
  ::Identify* identify = Registered(endpoint);
  // With an effect callback the effect is played by the application and IdentifyTime is left
  // alone.
  if (identify != nullptr && identify->mOnEffectIdentifier != nullptr) {
    identify->mCurrentEffectIdentifier = data.effectIdentifier;
    // A variant this node does not know plays as the default one.
    identify->mEffectVariant = EffectVariantEnum::kDefault;
    identify->mOnEffectIdentifier(identify);
    handler->AddStatus(path, Status::Success);
    return true;
  }
  // Without one the effect becomes plain identification by setting IdentifyTime: StopEffect sets
  // 0, FinishEffect sets the smaller of what is left and 1 (10 left gives 1, so it ends within a
  // second; 0 stays 0).
  uint16_t remaining = 0;
  Status status = Attributes::IdentifyTime::Get(endpoint, &remaining);
  if (status == Status::Success) {
    uint16_t seconds = EffectSeconds(data.effectIdentifier);
    if (data.effectIdentifier == EffectIdentifierEnum::kFinishEffect) seconds = std::min<uint16_t>(remaining, 1);
    status = Attributes::IdentifyTime::Set(endpoint, seconds);
  }
  handler->AddStatus(path, status);
  return true;
}

}  // namespace Identify
}  // namespace Clusters
}  // namespace app
}  // namespace chip
