// The On/Off cluster's server.
#include <app/clusters/on-off-server/on-off-server.h>

#include <app-common/zap-generated/attributes/Accessors.h>
#include <app-common/zap-generated/callback.h>
#include <lib/support/logging/CHIPLogging.h>
#include <platform/CHIPDeviceLayer.h>

#include <algorithm>
#include <cstdint>

namespace chip {
namespace app {
namespace Clusters {
namespace OnOff {

using Protocols::InteractionModel::Status;
namespace Attr = Attributes;

namespace {

constexpr uint32_t kTickMs = 100;  // OnTime and OffWaitTime are in tenths of a second
// In OnTime or OffWaitTime this value means no countdown: the tick skips it, scheduleTimer does
// not run for it and OnWithTimedOff rejects it.
constexpr uint16_t kForever = 0xFFFF;

void* EndpointContext(EndpointId endpoint) { return reinterpret_cast<void*>(static_cast<uintptr_t>(endpoint)); }

// Timer callback: one tick for the endpoint packed in the context pointer.
void OnTick(System::Layer*, void* context) {
  OnOffServer::Instance().updateOnOffTimeCommand(static_cast<EndpointId>(reinterpret_cast<uintptr_t>(context)));
}

// An unreadable FeatureMap counts as no Lighting feature.
bool SupportsLighting(EndpointId endpoint) {
  uint32_t features = 0;
  return Attr::FeatureMap::Get(endpoint, &features) == Status::Success &&
         (features & static_cast<uint32_t>(Feature::kLighting));
}

void Answer(CommandHandler* handler, const ConcreteCommandPath& path, Status status) {
  handler->AddStatus(path, status);
}

}  // namespace

OnOffServer& OnOffServer::Instance() {
  static OnOffServer instance;
  return instance;
}

Status OnOffServer::getOnOffValue(EndpointId endpoint, bool* currentOnOffValue) {
  return Attr::OnOff::Get(endpoint, currentOnOffValue);
}

Status OnOffServer::setOnOffValue(EndpointId endpoint, CommandId command, bool initiatedByLevelChange) {
  (void)initiatedByLevelChange;
  bool current = false;
  // The current value is read first: Toggle needs it, and an unchanged value returns early.
  Status status = Attr::OnOff::Get(endpoint, &current);
  if (status != Status::Success) return status;
  bool target;
  if (command == Commands::Off::Id) {
    target = false;
  } else if (command == Commands::On::Id) {
    target = true;
  } else if (command == Commands::Toggle::Id) {
    target = !current;
  } else {
    return Status::InvalidCommand;
  }
  // Returns before the Lighting side effects and before scheduleTimer.
  if (target == current) {
    ChipLogProgress(Zcl, "Endpoint %u On/off already set to new value", endpoint);
    return Status::Success;
  }
  status = Attr::OnOff::Set(endpoint, target);
  if (status != Status::Success) return status;
  if (SupportsLighting(endpoint)) {
    if (target) {
      uint16_t onTime = 0;
      // OffWaitTime is only cleared for a plain on, i.e. when OnTime is 0.
      if (Attr::OnTime::Get(endpoint, &onTime) == Status::Success && onTime == 0) Attr::OffWaitTime::Set(endpoint, 0);
      Attr::GlobalSceneControl::Set(endpoint, true);
    } else {
      // Off clears OnTime, so a timed on cannot resume after it.
      Attr::OnTime::Set(endpoint, 0);
    }
  }
  // Starts the tick if the new state has a countdown, stops it if not.
  scheduleTimer(endpoint);
  return Status::Success;
}

void OnOffServer::initOnOffServer(EndpointId endpoint) {
  DataModel::Nullable<StartUpOnOffEnum> startUp;
  bool previous = false;
  if (Attr::StartUpOnOff::Get(endpoint, startUp) != Status::Success || startUp.IsNull() ||
      Attr::OnOff::Get(endpoint, &previous) != Status::Success) {
    return;  // null: the previous value stays
  }
  bool target = previous;
  // With previous on, kToggle gives off; an unknown value keeps the previous state.
  switch (startUp.Value()) {
    case StartUpOnOffEnum::kOff:
      target = false;
      break;
    case StartUpOnOffEnum::kOn:
      target = true;
      break;
    case StartUpOnOffEnum::kToggle:
      target = !previous;
      break;
    default:
      break;
  }
  // Written directly rather than through setOnOffValue, so no Lighting side effects and no timer;
  // only written when it changes.
  if (target != previous) Attr::OnOff::Set(endpoint, target);
}

void OnOffServer::shutdownOnOffServer(EndpointId endpoint) {
  DeviceLayer::SystemLayer().CancelTimer(OnTick, EndpointContext(endpoint));
}

void OnOffServer::scheduleTimer(EndpointId endpoint) {
  bool on = false;
  uint16_t onTime = 0, offWaitTime = 0;
  // A countdown runs while on with OnTime from 1 to 0xFFFE or while off with OffWaitTime from 1 to
  // 0xFFFE; any failed read counts as none.
  const bool counting = Attr::OnOff::Get(endpoint, &on) == Status::Success &&
                        Attr::OnTime::Get(endpoint, &onTime) == Status::Success &&
                        Attr::OffWaitTime::Get(endpoint, &offWaitTime) == Status::Success &&
                        (on ? onTime > 0 && onTime != kForever : offWaitTime > 0 && offWaitTime != kForever);
  if (!counting) {
    DeviceLayer::SystemLayer().CancelTimer(OnTick, EndpointContext(endpoint));
  } else if (!DeviceLayer::SystemLayer().IsTimerActive(OnTick, EndpointContext(endpoint))) {
    DeviceLayer::SystemLayer().StartTimer(System::Clock::Timeout(kTickMs), OnTick, EndpointContext(endpoint));
  }
}

// On with OnTime 3, ticks give 2, 1 and 0, and at 0 the endpoint turns off. Off with OffWaitTime 5
// counts down to 0, and reaching 0 changes nothing else. The timer fires once, so scheduleTimer at
// the end rearms it or lets it stop.
void OnOffServer::updateOnOffTimeCommand(EndpointId endpoint) {
  bool on = false;
  uint16_t onTime = 0, offWaitTime = 0;
  if (Attr::OnOff::Get(endpoint, &on) != Status::Success || Attr::OnTime::Get(endpoint, &onTime) != Status::Success ||
      Attr::OffWaitTime::Get(endpoint, &offWaitTime) != Status::Success) {
    return;
  }
  if (on && onTime > 0 && onTime != kForever) {
    Attr::OnTime::Set(endpoint, --onTime);
    if (onTime == 0) {
      // The timed on has run out: off, without a delayed-off guard after it.
      Attr::OffWaitTime::Set(endpoint, 0);
      setOnOffValue(endpoint, Commands::Off::Id, false);
    }
  } else if (!on && offWaitTime > 0 && offWaitTime != kForever) {
    Attr::OffWaitTime::Set(endpoint, --offWaitTime);
  }
  scheduleTimer(endpoint);
}

bool OnOffServer::offCommand(CommandHandler* handler, const ConcreteCommandPath& path) {
  Answer(handler, path, setOnOffValue(path.mEndpointId, Commands::Off::Id, false));
  return true;
}

bool OnOffServer::onCommand(CommandHandler* handler, const ConcreteCommandPath& path) {
  Answer(handler, path, setOnOffValue(path.mEndpointId, Commands::On::Id, false));
  return true;
}

bool OnOffServer::toggleCommand(CommandHandler* handler, const ConcreteCommandPath& path) {
  Answer(handler, path, setOnOffValue(path.mEndpointId, Commands::Toggle::Id, false));
  return true;
}

bool OnOffServer::offWithEffectCommand(CommandHandler* handler, const ConcreteCommandPath& path,
                                       const Commands::OffWithEffect::DecodableType& data) {
  // Allowed variants: 0 to 2 for DelayedAllOff, only 0 for DyingLight; 0xFF marks any other
  // effect, which is rejected.
  const uint8_t maxVariant = data.effectIdentifier == EffectIdentifierEnum::kDelayedAllOff ? 2
                             : data.effectIdentifier == EffectIdentifierEnum::kDyingLight  ? 0
                                                                                            : 0xFF;
  if (maxVariant == 0xFF || data.effectVariant > maxVariant) {
    Answer(handler, path, Status::ConstraintError);
    return true;
  }
  const EndpointId endpoint = path.mEndpointId;
  bool globalSceneControl = false;
  // GlobalSceneControl is only cleared with the Lighting feature and while it is set; the endpoint
  // then simply turns off.
  if (SupportsLighting(endpoint) && Attr::GlobalSceneControl::Get(endpoint, &globalSceneControl) == Status::Success &&
      globalSceneControl) {
    // The global scene would be stored here; this node has no Scenes cluster.
    Attr::GlobalSceneControl::Set(endpoint, false);
  }
  Answer(handler, path, setOnOffValue(endpoint, Commands::Off::Id, false));
  return true;
}

bool OnOffServer::OnWithRecallGlobalSceneCommand(CommandHandler* handler, const ConcreteCommandPath& path) {
  const EndpointId endpoint = path.mEndpointId;
  bool globalSceneControl = true;
  if (!SupportsLighting(endpoint)) {
    Answer(handler, path, Status::UnsupportedCommand);
    return true;
  }
  // Lighting is checked first; while GlobalSceneControl is already true the command changes
  // nothing.
  if (Attr::GlobalSceneControl::Get(endpoint, &globalSceneControl) == Status::Success && globalSceneControl) {
    Answer(handler, path, Status::Success);  // discarded, as the cluster prescribes
    return true;
  }
  // Recalling the global scene (no Scenes cluster here) brings back the light that
  // OffWithEffect turned off.
  Attr::GlobalSceneControl::Set(endpoint, true);
  Answer(handler, path, setOnOffValue(endpoint, Commands::On::Id, false));
  return true;
}

bool OnOffServer::OnWithTimedOffCommand(CommandHandler* handler, const ConcreteCommandPath& path,
                                        const Commands::OnWithTimedOff::DecodableType& data) {
  const EndpointId endpoint = path.mEndpointId;
  if (!SupportsLighting(endpoint)) {
    Answer(handler, path, Status::UnsupportedCommand);
    return true;
  }
  // 0xFFFF is not allowed for either time, and any onOffControl bit other than kAcceptOnlyWhenOn
  // is a ConstraintError.
  if (data.onTime == kForever || data.offWaitTime == kForever || (data.onOffControl & ~kAcceptOnlyWhenOn) != 0) {
    Answer(handler, path, Status::ConstraintError);
    return true;
  }
  bool on = false;
  uint16_t onTime = 0, offWaitTime = 0;
  // The reads stop at the first failure, whose status is the answer.
  Status status = Attr::OnOff::Get(endpoint, &on);
  if (status == Status::Success) status = Attr::OnTime::Get(endpoint, &onTime);
  if (status == Status::Success) status = Attr::OffWaitTime::Get(endpoint, &offWaitTime);
  if (status != Status::Success) {
    Answer(handler, path, status);
    return true;
  }
  // AcceptOnlyWhenOn while off: answered Success, nothing changes.
  if ((data.onOffControl & kAcceptOnlyWhenOn) && !on) {
    Answer(handler, path, Status::Success);  // discarded
    return true;
  }
  if (offWaitTime > 0 && !on) {
    // In the delayed-off state the guard time may only shrink.
    Attr::OffWaitTime::Set(endpoint, std::min(offWaitTime, data.offWaitTime));
  } else {
    // Otherwise the endpoint is turned on, OnTime keeps the larger value and OffWaitTime is
    // replaced: on with OnTime 50, a request of 30 and 20 leaves OnTime 50 and OffWaitTime 20.
    status = setOnOffValue(endpoint, Commands::On::Id, false);
    if (status == Status::Success) status = Attr::OnTime::Set(endpoint, std::max(onTime, data.onTime));
    if (status == Status::Success) status = Attr::OffWaitTime::Set(endpoint, data.offWaitTime);
  }
  // Needed because setOnOffValue scheduled before OnTime was written, and the delayed-off branch
  // does not schedule at all.
  scheduleTimer(endpoint);
  Answer(handler, path, status);
  return true;
}

// The generated callbacks.
bool emberAfOnOffClusterOffCallback(CommandHandler* handler, const ConcreteCommandPath& path,
                                    const Commands::Off::DecodableType&) {
  // Each callback forwards to the singleton; true means a response or status has been added.
  return OnOffServer::Instance().offCommand(handler, path);
}
bool emberAfOnOffClusterOnCallback(CommandHandler* handler, const ConcreteCommandPath& path,
                                   const Commands::On::DecodableType&) {
  return OnOffServer::Instance().onCommand(handler, path);
}
bool emberAfOnOffClusterToggleCallback(CommandHandler* handler, const ConcreteCommandPath& path,
                                       const Commands::Toggle::DecodableType&) {
  return OnOffServer::Instance().toggleCommand(handler, path);
}
bool emberAfOnOffClusterOffWithEffectCallback(CommandHandler* handler, const ConcreteCommandPath& path,
                                              const Commands::OffWithEffect::DecodableType& data) {
  return OnOffServer::Instance().offWithEffectCommand(handler, path, data);
}
bool emberAfOnOffClusterOnWithRecallGlobalSceneCallback(CommandHandler* handler, const ConcreteCommandPath& path,
                                                        const Commands::OnWithRecallGlobalScene::DecodableType&) {
  return OnOffServer::Instance().OnWithRecallGlobalSceneCommand(handler, path);
}
bool emberAfOnOffClusterOnWithTimedOffCallback(CommandHandler* handler, const ConcreteCommandPath& path,
                                               const Commands::OnWithTimedOff::DecodableType& data) {
  return OnOffServer::Instance().OnWithTimedOffCommand(handler, path, data);
}

}  // namespace OnOff
}  // namespace Clusters
}  // namespace app
}  // namespace chip

// Applies StartUpOnOff on each endpoint the cluster starts on.
void emberAfOnOffClusterServerInitCallback(chip::EndpointId endpoint) {
  chip::app::Clusters::OnOff::OnOffServer::Instance().initOnOffServer(endpoint);
}

void MatterOnOffClusterServerShutdownCallback(chip::EndpointId endpoint) {
  // Stops the endpoint's tick, so OnTick does not run for it afterwards.
  chip::app::Clusters::OnOff::OnOffServer::Instance().shutdownOnOffServer(endpoint);
}
