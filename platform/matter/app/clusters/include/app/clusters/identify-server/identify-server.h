#pragma once
// The Identify cluster's server and its registration. The application registers one Identify
// per endpoint (usually for the program's whole life); while IdentifyTime is non-zero it counts
// down once a second on the system layer, the start callback runs when it becomes non-zero and
// the stop callback when it reaches 0, whatever set it (a command, a write, the countdown).
// Matter thread with the stack lock held.
#include <app-common/zap-generated/cluster-objects.h>
#include <lib/core/DataModelTypes.h>

struct Identify {
  using onIdentifyStartCb = void (*)(Identify*);
  using onIdentifyStopCb = void (*)(Identify*);
  using onEffectIdentifierCb = void (*)(Identify*);

  // Registers for `endpoint` (the first registration of an endpoint is the one used) and, when
  // the endpoint is configured, sets its IdentifyType. `onEffectIdentifier` plays a
  // TriggerEffect's effect (mCurrentEffectIdentifier, mEffectVariant); without it the effect is
  // shown as identification of a fixed length.
  Identify(chip::EndpointId endpoint, onIdentifyStartCb onIdentifyStart, onIdentifyStopCb onIdentifyStop,
           chip::app::Clusters::Identify::IdentifyTypeEnum identifyType,
           onEffectIdentifierCb onEffectIdentifier = nullptr,
           chip::app::Clusters::Identify::EffectIdentifierEnum effectIdentifier =
               chip::app::Clusters::Identify::EffectIdentifierEnum::kBlink,
           chip::app::Clusters::Identify::EffectVariantEnum effectVariant =
               chip::app::Clusters::Identify::EffectVariantEnum::kDefault);
  ~Identify();
  Identify(const Identify&) = delete;
  Identify& operator=(const Identify&) = delete;

  chip::EndpointId mEndpoint;
  onIdentifyStartCb mOnIdentifyStart;
  onIdentifyStopCb mOnIdentifyStop;
  chip::app::Clusters::Identify::IdentifyTypeEnum mIdentifyType;
  onEffectIdentifierCb mOnEffectIdentifier;
  chip::app::Clusters::Identify::EffectIdentifierEnum mCurrentEffectIdentifier;
  chip::app::Clusters::Identify::EffectIdentifierEnum mEffectIdentifier;
  chip::app::Clusters::Identify::EffectVariantEnum mEffectVariant;
  bool mActive = false;
  Identify* next = nullptr;
};
