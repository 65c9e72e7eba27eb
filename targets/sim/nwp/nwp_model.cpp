// The network processor's model: its command mailbox, the radio world and the link to it.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <deque>
#include <memory>

#include "ble_radio.h"
#include "chip_mbr.h"
#include "common_flash.h"
#include "crypto_engine.h"
#include "sim/lan.h"
#include "sim/machine.h"
#include "sim/nvic.h"
#include "sim/nwp.h"

namespace sim::nwp {
namespace {

// Driver status values the model answers with (the driver passes them on unchanged).
constexpr uint32_t kOk = 0;
constexpr uint32_t kInProgress = 5;
constexpr uint32_t kNotSupported = 0x0F;
constexpr uint32_t kInvalidParameter = 0x21;
constexpr uint32_t kTimeout = 0x07;
constexpr uint32_t kNotInitialized = 0x11;
constexpr uint32_t kScanNotPossible = 0x10002;
constexpr uint32_t kApNotFound = 0x10003;
constexpr uint32_t kAuthenticationFailed = 0x10008;
constexpr uint32_t kSecurityMismatch = 0x10028;
constexpr uint32_t kNotConnected = 0x10030;
constexpr uint32_t kFlashError = 0x10040;

// The driver's security values.
constexpr uint8_t kDriverSecurity[] = {0, 1, 2, 3, 6, 7, 8, 5};

// Module-state classes and reasons.
constexpr uint8_t kStateRejoinScan = 0x10;
// kStateRejoinScan marks the start of each rejoin scan, kStateAssociated each successful join or
// rejoin, and kStateUnassociated every failed join, lost link, given-up rejoin and leave.
constexpr uint8_t kStateAssociated = 0x80;
constexpr uint8_t kStateUnassociated = 0x90;
constexpr uint8_t kReasonNoResponse = 1;
constexpr uint8_t kReasonAuthentication = 2;
constexpr uint8_t kReasonNotFound = 3;
constexpr uint8_t kReasonUserRequest = 6;
constexpr uint8_t kReasonDeauthenticated = 16;

// Below this a network is out of reach: not heard in scans, lost when associated.
constexpr int kSensitivityDbm = -92;
// One beacon period; watch_beacons() multiplies it by the missed-beacon count, so 3 missed beacons
// give 307.2 ms of silence before the link is lost.
constexpr uint64_t kBeaconIntervalNs = 102400 * kUs;

// How long the network processor takes (before jitter).
constexpr uint64_t kCommandTime = 300 * kUs;
// An attribute-value command (get or set a value, notify, indicate, a write's response) only
// copies the value between the mailbox and the GATT database or the link layer's transmit queue:
// a mailbox round trip, not the processor work of a scan, a join or an advertising change. The
// air's own timing and the notification buffers (a held answer) still pace the data.
constexpr uint64_t kValueCommandTime = 40 * kUs;
// kBootTime delays the INIT answer; a scan lasts kChannels × kChannelDwell (520 ms before jitter),
// a join's search half of that, and authentication and association are added only once the network
// is found.
constexpr uint64_t kBootTime = 80 * kMs;
constexpr uint64_t kChannelDwell = 40 * kMs;
constexpr uint64_t kAuthenticationTime = 250 * kMs;
constexpr uint64_t kAssociationTime = 150 * kMs;
constexpr uint64_t kLeaveTime = 20 * kMs;
constexpr uint64_t kDeauthenticationTime = 10 * kMs;
constexpr int kChannels = 13;

// Whether an access point with security `ap` lets in a client asking for `requested`; mixed modes
// accept each of their parts, e.g. a Wpa3Transition network takes Wpa2, Wpa3, Wpa3Transition or
// WpaWpa2 requests. No case accepts a request for Enterprise, and an Enterprise network accepts
// nothing.
bool accepts(Security ap, Security requested) {
  using S = Security;
  switch (ap) {
    case S::Open: return requested == S::Open;
    case S::Wep: return requested == S::Wep;
    case S::Wpa: return requested == S::Wpa || requested == S::WpaWpa2;
    case S::Wpa2: return requested == S::Wpa2 || requested == S::WpaWpa2 || requested == S::Wpa3Transition;
    case S::WpaWpa2: return requested == S::Wpa || requested == S::Wpa2 || requested == S::WpaWpa2;
    case S::Wpa3: return requested == S::Wpa3 || requested == S::Wpa3Transition;
    case S::Wpa3Transition:
      return requested == S::Wpa2 || requested == S::Wpa3 || requested == S::Wpa3Transition || requested == S::WpaWpa2;
    case S::Enterprise: return false;
  }
  return false;
}

// Driver values 4, 5, 9 and 10 all become Enterprise, which passes join()'s check but then fails
// with kSecurityMismatch whenever the network is found; values not listed make join() answer
// kInvalidParameter.
std::optional<Security> security_of_driver(uint8_t value) {
  switch (value) {
    case 0: return Security::Open;
    case 1: return Security::Wpa;
    case 2: return Security::Wpa2;
    case 3: return Security::Wep;
    case 6: return Security::WpaWpa2;
    case 7: return Security::Wpa3;
    case 8: return Security::Wpa3Transition;
    case 4: case 5: case 9: case 10: return Security::Enterprise;
    default: return std::nullopt;
  }
}

// One entry of the outbox: post() sets header.length to the payload size, so the driver can size
// its buffer from a peek before taking it.
struct Message {
  SimNwpMessage header;
  std::vector<uint8_t> data;
};

// What the driver asked to join, kept for rejoining.
struct Profile {
  // A zero bssid and channel 0 leave the choice open: candidate() then takes the strongest
  // in-reach network with this ssid on any channel.
  std::string ssid;
  Security security = Security::Open;
  std::string passphrase;
  Mac bssid{};
  uint16_t channel = 0;
};

// Joining lasts from a JOIN request until its answer; Rejoining from a lost link until a rejoin
// succeeds or is given up; only Associated carries frames.
enum class Link { Idle, Joining, Associated, Rejoining };

// Runs every processor command as a timed action in actions_, answers through outbox_ (each post
// raises the NWP interrupt) and keeps the Wi-Fi link to the world's access points. Each change of
// link_ bumps generation_, and every delayed link action compares the generation it captured, so a
// leave, a new join or a loss cancels all older pending steps.
class Model final : public DeviceModel {
 public:
  explicit Model(World world)
      : world_(std::move(world)),
        flash_(SIM_NWP_FLASH_SIZE, &flash::chip()),
        radio_(radio_port(), world_),
        crypto_(world_) {}

  ble::Radio& radio() { return radio_; }

  const char* name() const override { return "nwp"; }
  // The machine uses this to know when to call on_event next; kNever means nothing is scheduled.
  uint64_t next_event() const override { return actions_.empty() ? kNever : actions_.begin()->first.first; }
  void on_event(uint64_t now) override {
    while (!actions_.empty() && actions_.begin()->first.first <= now) {
      // The action is moved out and erased before it runs, since it may schedule further actions;
      // any it schedules at or before now run in this same loop.
      auto action = std::move(actions_.begin()->second);
      actions_.erase(actions_.begin());
      action();
    }
  }

  bool persist_flash(const std::string& dir, std::string& error) { return flash_.persist_in(dir, error); }
  // A count of UINT32_MAX never runs down, so that command fails for good; any other count fails
  // that many requests and then lets the command run again.
  void fail_requests(uint16_t command, uint32_t status, uint32_t count) { faults_[command] = Fault{status, count}; }

  // --- The mailbox ----------------------------------------------------------------------------
  void request(uint32_t sequence, uint16_t command, const uint8_t* data, size_t length) {
    // The copy below lets the caller reuse its buffer at once, since the command runs only later.
    ++counters_["requests"];
    // Per command too, so a test can count its own requests among other threads' ones.
    ++counters_["requests." + std::to_string(command)];
    std::vector<uint8_t> copy(data, data + length);
    // Commands run one after the other, as on the network processor.
    const uint64_t start = std::max(now(), busy_until_);
    // Example: two requests arrive together with the processor idle; the first finishes at now +
    // 300..375 µs, the second starts then and finishes one more command time later.
    busy_until_ = start + jitter(command_time(command));
    at(busy_until_, [this, sequence, command, copy = std::move(copy)] { run(sequence, command, copy); });
  }

  uint32_t send_frame(const uint8_t* frame, size_t length) {
    // Frames shorter than 14 bytes or longer than SIM_NWP_MAX_FRAME are refused before the link is
    // checked, and only an associated link carries them to the network joined_ names.
    if (!initialised_) return kNotInitialized;
    if (length < 14 || length > SIM_NWP_MAX_FRAME) return kInvalidParameter;
    if (link_ != Link::Associated) {
      ++counters_["frames_refused"];
      return kNotConnected;
    }
    ++counters_["frames_to_air"];
    std::vector<uint8_t> copy(frame, frame + length);
    // The observer sees each frame before the LAN delivers it.
    if (frame_sink_) frame_sink_(copy);
    lan::device_sent(joined_, std::move(copy));
    return kOk;
  }

  bool peek(SimNwpMessage* header) const {
    if (outbox_.empty()) return false;
    *header = outbox_.front().header;
    return true;
  }

  size_t take(void* buffer, size_t capacity) {
    if (outbox_.empty()) return 0;
    // The front message is removed even when capacity is smaller than its payload; bytes past
    // capacity are dropped and the return value says how many were copied.
    const Message message = std::move(outbox_.front());
    outbox_.pop_front();
    const size_t n = std::min(capacity, message.data.size());
    if (n > 0) std::memcpy(buffer, message.data.data(), n);
    return n;
  }

  // --- The world --------------------------------------------------------------------------------
  World& world() { return world_; }
  std::map<std::string, uint64_t>& counters() { return counters_; }
  Link link() const { return link_; }
  // Only an associated link reports a bssid, so the LAN delivers nothing to this device while
  // joining or rejoining.
  std::optional<Mac> bssid() const { return link_ == Link::Associated ? std::optional<Mac>(joined_) : std::nullopt; }
  void set_frame_sink(std::function<void(const std::vector<uint8_t>&)> sink) { frame_sink_ = std::move(sink); }
  const CommonFlash& flash() const { return flash_; }
  CommonFlash& flash() { return flash_; }

  // Vanished networks stay in the list with present false, so a bssid once seen is always found
  // again.
  AccessPoint* find(const Mac& bssid) {
    for (auto& ap : world_.access_points) {
      if (ap.bssid == bssid) return &ap;
    }
    return nullptr;
  }

  // Called after any change of the world: the joined network may be gone or have changed.
  void world_changed(const Mac& bssid, bool passphrase_changed) {
    // Changes to other networks, or while not associated, need nothing here: scans and joins read
    // the world when they run.
    if (link_ != Link::Associated || bssid != joined_) return;
    AccessPoint* ap = find(bssid);
    if (passphrase_changed && ap != nullptr && in_reach(*ap)) {
      // The network sends its clients away at once; rejoining will find the new passphrase.
      const uint64_t generation = generation_;
      at(now() + kDeauthenticationTime, [this, generation] {
        if (generation != generation_ || link_ != Link::Associated) return;
        lose_link(kReasonDeauthenticated);
      });
      return;
    }
    // A watch is started only if none is running, so repeated changes while silent do not push the
    // loss further away.
    if (ap == nullptr || !in_reach(*ap)) {
      if (silent_since_ == kNever) watch_beacons();
    } else {
      // Beacons arrive again: the count of missed ones starts over.
      silent_since_ = kNever;
    }
  }

  bool receive_frame(const std::vector<uint8_t>& frame) {
    // Frames for a device that is not associated, or too long for the mailbox, are counted and
    // refused.
    if (link_ != Link::Associated || frame.size() > SIM_NWP_MAX_FRAME) {
      ++counters_["frames_dropped"];
      return false;
    }
    ++counters_["frames_from_air"];
    post(SIM_NWP_MSG_FRAME, 0, 0, 0, frame);
    return true;
  }

 private:
  static uint64_t now() { return Machine::instance().now_ns(); }
  // Value commands only copy data, so they cost 40 µs instead of the 300 µs every other command
  // takes.
  static uint64_t command_time(uint16_t command) {
    switch (command) {
      case SIM_NWP_CMD_BLE_GET_LOCAL_VALUE:
      case SIM_NWP_CMD_BLE_SET_LOCAL_VALUE:
      case SIM_NWP_CMD_BLE_NOTIFY:
      case SIM_NWP_CMD_BLE_INDICATE:
      case SIM_NWP_CMD_BLE_WRITE_RESPONSE:
      case SIM_NWP_CMD_BLE_INDICATE_CONFIRM:
        return kValueCommandTime;
      default:
        return kCommandTime;
    }
  }
  // Adds up to a quarter of base at random: 300 µs becomes anything from 300 to 375 µs.
  static uint64_t jitter(uint64_t base) { return base + Machine::instance().random() % (base / 4 + 1); }
  // A vanished network and one weaker than -92 dBm count alike as out of reach.
  static bool in_reach(const AccessPoint& ap) { return ap.present && ap.rssi >= kSensitivityDbm; }

  // Hands the BLE radio this model's clock, random source and mailbox, so its answers and events
  // queue behind and interleave with the Wi-Fi ones.
  ble::Radio::Port radio_port() {
    ble::Radio::Port port;
    port.clock.now = [] { return now(); };
    port.clock.at = [this](uint64_t time, std::function<void()> action) { at(time, std::move(action)); };
    port.clock.random = [] { return Machine::instance().random(); };
    port.respond = [this](uint32_t sequence, uint16_t command, uint32_t status, std::vector<uint8_t> data) {
      respond(sequence, command, status, std::move(data));
    };
    port.event = [this](uint16_t id, uint32_t status, std::vector<uint8_t> record) {
      // BLE event payloads start with the 16-bit id, low byte first, then two zero bytes, then the
      // radio's record.
      std::vector<uint8_t> data{static_cast<uint8_t>(id), static_cast<uint8_t>(id >> 8), 0, 0};
      data.insert(data.end(), record.begin(), record.end());
      post(SIM_NWP_MSG_EVENT, SIM_NWP_EVENT_BLE, 0, status, std::move(data));
    };
    return port;
  }

  // The second key part keeps actions due at the same time in the order they were scheduled.
  void at(uint64_t time, std::function<void()> action) { actions_.emplace(std::make_pair(time, next_action_++), std::move(action)); }

  void post(uint16_t kind, uint16_t code, uint32_t sequence, uint32_t status, std::vector<uint8_t> data) {
    SimNwpMessage header{kind, code, sequence, status, static_cast<uint32_t>(data.size())};
    outbox_.push_back(Message{header, std::move(data)});
    // Every posted message raises the NWP interrupt, even if earlier ones are still unread.
    Machine::instance().nvic().set_pending(Nvic::exception_of_irq(SIM_NWP_IRQ));
  }

  template <typename T>
  static std::vector<uint8_t> bytes_of(const T& value) {
    std::vector<uint8_t> out(sizeof value);
    std::memcpy(out.data(), &value, sizeof value);
    return out;
  }

  void respond(uint32_t sequence, uint16_t command, uint32_t status, std::vector<uint8_t> data = {}) {
    post(SIM_NWP_MSG_RESPONSE, command, sequence, status, std::move(data));
  }

  void report(uint8_t state_code, uint8_t reason_code, const AccessPoint* ap) {
    SimNwpModuleState state{};
    state.timestamp_ms = static_cast<uint32_t>(now() / kMs);
    state.state_code = state_code;
    state.reason_code = reason_code;
    if (ap != nullptr) {
      state.channel = static_cast<uint8_t>(ap->channel);
      // The driver receives rssi as a positive magnitude: -60 dBm is sent as 60.
      state.rssi = static_cast<uint8_t>(-ap->rssi);
      std::memcpy(state.bssid, ap->bssid.data(), 6);
    }
    post(SIM_NWP_MSG_EVENT, SIM_NWP_EVENT_MODULE_STATE, 0, 0, bytes_of(state));
  }

  template <typename T>
  static bool read_struct(const std::vector<uint8_t>& data, T& out) {
    if (data.size() < sizeof out) return false;
    std::memcpy(&out, data.data(), sizeof out);
    return true;
  }

  void run(uint32_t sequence, uint16_t command, const std::vector<uint8_t>& data) {
    // Before INIT completes every other command is refused, but INIT itself can still meet an
    // injected fault below.
    if (!initialised_ && command != SIM_NWP_CMD_INIT) {
      respond(sequence, command, kNotInitialized);
      return;
    }
    // Injected faults come before the BLE radio and the commands below, so any command number can
    // be made to fail.
    if (const auto fault = faults_.find(command); fault != faults_.end() && fault->second.count > 0) {
      if (fault->second.count != UINT32_MAX) --fault->second.count;
      return respond(sequence, command, fault->second.status);
    }
    if (ble::Radio::handles(command)) return radio_.request(sequence, command, data);
    switch (command) {
      case SIM_NWP_CMD_INIT: return init(sequence, data);
      case SIM_NWP_CMD_DEINIT:
        // DEINIT drops the Wi-Fi link (reporting it if there was one) and resets the radio before
        // clearing initialised_.
        leave_quietly();
        radio_.reset();
        initialised_ = false;
        return respond(sequence, command, kOk);
      case SIM_NWP_CMD_SET_REJOIN: {
        if (!read_struct(data, rejoin_)) return respond(sequence, command, kInvalidParameter);
        return respond(sequence, command, kOk);
      }
      case SIM_NWP_CMD_GET_MAC:
        return respond(sequence, command, kOk, std::vector<uint8_t>(world_.wifi_mac.begin(), world_.wifi_mac.end()));
      // E.g. an address written as 00:11:22:33:44:55 is sent as 55 44 33 22 11 00.
      case SIM_NWP_CMD_GET_BLE_ADDRESS:
        // The radio's byte order: least significant first, the reverse of how it is written.
        return respond(sequence, command, kOk,
                       std::vector<uint8_t>(world_.ble_address.rbegin(), world_.ble_address.rend()));
      case SIM_NWP_CMD_GET_VERSION: {
        const FirmwareVersion& v = world_.firmware_version;
        const SimNwpVersion version{v.chip_id, v.rom_id, v.major, v.minor, v.security_version, v.patch,
                                    v.customer_id, 0, v.build, 0};
        return respond(sequence, command, kOk, bytes_of(version));
      }
      case SIM_NWP_CMD_SCAN: return scan(sequence, data);
      case SIM_NWP_CMD_JOIN: return join(sequence, data);
      case SIM_NWP_CMD_LEAVE: return leave(sequence);
      case SIM_NWP_CMD_LINK_INFO: return link_info(sequence);
      case SIM_NWP_CMD_FLASH_READ:
      case SIM_NWP_CMD_FLASH_WRITE:
      case SIM_NWP_CMD_FLASH_ERASE: return flash_command(sequence, command, data);
      default:
        if (CryptoEngine::handles(command)) return crypto(sequence, command, data);
        return respond(sequence, command, kNotSupported);
    }
  }

  void init(uint32_t sequence, const std::vector<uint8_t>& data) {
    SimNwpInit init{};
    if (!read_struct(data, init)) return respond(sequence, SIM_NWP_CMD_INIT, kInvalidParameter);
    // Only the client with BLE beside it is modelled.
    if (init.oper_mode != 0) return respond(sequence, SIM_NWP_CMD_INIT, kNotSupported);
    // Setting busy_until_ makes requests arriving after this point start only once the boot
    // finishes, and initialised_ turns true only then.
    busy_until_ = now() + jitter(kBootTime);
    at(busy_until_, [this, sequence] {
      initialised_ = true;
      respond(sequence, SIM_NWP_CMD_INIT, kOk);
    });
  }

  // Networks in reach, matching ssid (an empty ssid matches all) and allowed by the channel
  // bitmap, strongest first.
  std::vector<const AccessPoint*> heard(const std::string& ssid, uint16_t channel_bitmap) const {
    std::vector<const AccessPoint*> out;
    for (const auto& ap : world_.access_points) {
      if (!in_reach(ap) || (!ssid.empty() && ap.ssid != ssid)) continue;
      // Channel n is allowed by bit n-1, so channel 6 needs 0x20; channels above 16 have no bit
      // and always pass.
      if (ap.channel <= 16 && (channel_bitmap & (1u << (ap.channel - 1))) == 0) continue;
      out.push_back(&ap);
    }
    // Stable so that networks of equal strength keep the world's order.
    std::stable_sort(out.begin(), out.end(), [](const AccessPoint* a, const AccessPoint* b) { return a->rssi > b->rssi; });
    return out;
  }

  void scan(uint32_t sequence, const std::vector<uint8_t>& data) {
    SimNwpScan request{};
    if (!read_struct(data, request) || request.ssid_length > sizeof request.ssid) {
      return respond(sequence, SIM_NWP_CMD_SCAN, kInvalidParameter);
    }
    // Only one scan at a time, and none while a join is searching; scanning while rejoining or
    // associated is allowed.
    if (scanning_ || link_ == Link::Joining) return respond(sequence, SIM_NWP_CMD_SCAN, kScanNotPossible);
    ++counters_["scans"];
    scanning_ = true;
    // The scan is answered at once with kInProgress; the results follow as a SCAN_DONE event read
    // from the world as it is when the scan ends.
    respond(sequence, SIM_NWP_CMD_SCAN, kInProgress);
    const std::string ssid(reinterpret_cast<const char*>(request.ssid), request.ssid_length);
    const uint16_t bitmap = request.channel_bitmap_2g4;
    at(now() + jitter(kChannels * kChannelDwell), [this, ssid, bitmap] {
      scanning_ = false;
      const auto found = heard(ssid, bitmap);
      // The event payload is a 32-bit count followed by that many SimNwpScanEntry records; an
      // empty scan sends just a zero count.
      std::vector<uint8_t> out(sizeof(uint32_t) + found.size() * sizeof(SimNwpScanEntry));
      const uint32_t count = static_cast<uint32_t>(found.size());
      std::memcpy(out.data(), &count, sizeof count);
      for (size_t i = 0; i < found.size(); ++i) {
        SimNwpScanEntry entry{};
        std::memcpy(entry.ssid, found[i]->ssid.data(), std::min<size_t>(found[i]->ssid.size(), 32));
        std::memcpy(entry.bssid, found[i]->bssid.data(), 6);
        entry.channel = static_cast<uint8_t>(found[i]->channel);
        // Indexed by the Security value's position in its enum; SSIDs longer than 32 bytes are
        // cut.
        entry.security = kDriverSecurity[static_cast<size_t>(found[i]->security)];
        entry.rssi = static_cast<uint8_t>(-found[i]->rssi);
        std::memcpy(out.data() + sizeof count + i * sizeof entry, &entry, sizeof entry);
      }
      post(SIM_NWP_MSG_EVENT, SIM_NWP_EVENT_SCAN_DONE, 0, kOk, std::move(out));
    });
  }

  // The strongest network in reach that the profile names, or null.
  const AccessPoint* candidate(const Profile& profile) const {
    const AccessPoint* best = nullptr;
    for (const auto& ap : world_.access_points) {
      if (!in_reach(ap) || ap.ssid != profile.ssid) continue;
      // An empty (zero) bssid and channel 0 each match any network.
      if (profile.bssid != Mac{} && ap.bssid != profile.bssid) continue;
      if (profile.channel != 0 && ap.channel != profile.channel) continue;
      if (best == nullptr || ap.rssi > best->rssi) best = &ap;
    }
    return best;
  }

  // The outcome of trying to join with `profile` now.
  uint32_t attempt(const Profile& profile, const AccessPoint*& ap) const {
    // Checks go in this order: a missing network beats a security mismatch, which beats a wrong
    // passphrase, and open networks skip the passphrase test.
    ap = candidate(profile);
    if (ap == nullptr) return kApNotFound;
    if (!accepts(ap->security, profile.security)) return kSecurityMismatch;
    if (ap->security != Security::Open && ap->passphrase != profile.passphrase) return kAuthenticationFailed;
    return kOk;
  }

  void join(uint32_t sequence, const std::vector<uint8_t>& data) {
    SimNwpJoin request{};
    std::optional<Security> security;
    if (!read_struct(data, request) || request.ssid_length == 0 || request.ssid_length > sizeof request.ssid ||
        request.passphrase_length > sizeof request.passphrase || !(security = security_of_driver(request.security))) {
      return respond(sequence, SIM_NWP_CMD_JOIN, kInvalidParameter);
    }
    // A new join ends any current link first, reporting a user-requested loss if one existed.
    leave_quietly();
    ++counters_["joins"];
    Profile profile;
    profile.ssid.assign(reinterpret_cast<const char*>(request.ssid), request.ssid_length);
    profile.security = *security;
    profile.passphrase.assign(reinterpret_cast<const char*>(request.passphrase), request.passphrase_length);
    std::memcpy(profile.bssid.data(), request.bssid, 6);
    profile.channel = request.channel;
    link_ = Link::Joining;
    // The timeout and search steps below share this generation: whichever finishes first bumps it
    // and the other returns without effect.
    const uint64_t generation = ++generation_;
    // The caller's time-out ends the join wherever it is.
    at(now() + uint64_t{request.timeout_ms} * kMs, [this, sequence, generation] {
      // Example: a 500 ms timeout always ends a join that finds its network, since search,
      // authentication and association take about 660 to 825 ms.
      if (generation != generation_) return;
      link_ = Link::Idle;
      ++generation_;
      ++counters_["join_failures"];
      respond(sequence, SIM_NWP_CMD_JOIN, kTimeout);
    });
    // Looking for the network takes a scan; then authentication and association.
    at(now() + jitter(kChannels * kChannelDwell / 2), [this, sequence, profile, generation] {
      if (generation != generation_) return;
      const AccessPoint* ap = nullptr;
      const uint32_t status = attempt(profile, ap);
      // Not found costs another half scan; a found network costs authentication, and association
      // too when the credentials are right.
      const uint64_t done = now() + (status == kApNotFound ? jitter(kChannels * kChannelDwell / 2)
                                                          : jitter(kAuthenticationTime) +
                                                                (status == kOk ? jitter(kAssociationTime) : 0));
      // The network is kept by bssid and looked up again at the end, since the world may change
      // while the join is in progress.
      const Mac bssid = ap != nullptr ? ap->bssid : Mac{};
      at(done, [this, sequence, profile, generation, status, bssid] {
        if (generation != generation_) return;
        const AccessPoint* joined = find(bssid);
        if (status == kOk && joined != nullptr) {
          associate(profile, *joined);
          return respond(sequence, SIM_NWP_CMD_JOIN, kOk);
        }
        link_ = Link::Idle;
        ++generation_;
        ++counters_["join_failures"];
        report(kStateUnassociated, status == kApNotFound ? kReasonNotFound : kReasonAuthentication, joined);
        // A success whose network is no longer found is answered as kApNotFound.
        respond(sequence, SIM_NWP_CMD_JOIN, status == kOk ? kApNotFound : status);
      });
    });
  }

  void associate(const Profile& profile, const AccessPoint& ap) {
    profile_ = profile;
    joined_ = ap.bssid;
    link_ = Link::Associated;
    silent_since_ = kNever;
    // The new generation cancels the join's pending timeout and any older beacon watch or rejoin.
    ++generation_;
    report(kStateAssociated, 0, &ap);
  }

  // Beacons stop arriving: after the configured number of missed beacons the link is lost,
  // unless the network is back in reach by then.
  void watch_beacons() {
    const uint64_t generation = generation_;
    const uint64_t since = silent_since_ = now();
    // A missed count of 0 is treated as 1, so the link survives at least one beacon period.
    const uint32_t missed = rejoin_.beacon_missed_count == 0 ? 1 : rejoin_.beacon_missed_count;
    at(since + missed * kBeaconIntervalNs, [this, generation, since] {
      // The loss is called off if the link changed or beacons came back (world_changed reset
      // silent_since_) before the time ran out.
      if (generation != generation_ || link_ != Link::Associated || silent_since_ != since) return;
      lose_link(kReasonNoResponse);
    });
  }

  // Called for a beacon loss or a deauthentication; the driver hears the reason, then rejoining
  // starts with a fresh count of attempts.
  void lose_link(uint8_t reason) {
    ++counters_["links_lost"];
    report(kStateUnassociated, reason, find(joined_));
    link_ = Link::Rejoining;
    rejoin_attempts_ = 0;
    const uint64_t generation = ++generation_;
    schedule_rejoin(generation);
  }

  void schedule_rejoin(uint64_t generation) {
    // A zero interval is treated as 1 s; each attempt waits this long, reports a rejoin scan, then
    // spends a full scan before trying profile_.
    const uint64_t interval = uint64_t{rejoin_.scan_interval_s == 0 ? 1 : rejoin_.scan_interval_s} * kSec;
    at(now() + interval, [this, generation] {
      if (generation != generation_ || link_ != Link::Rejoining) return;
      ++rejoin_attempts_;
      ++counters_["rejoin_attempts"];
      report(kStateRejoinScan, 0, nullptr);
      at(now() + jitter(kChannels * kChannelDwell), [this, generation] {
        if (generation != generation_ || link_ != Link::Rejoining) return;
        const AccessPoint* ap = nullptr;
        const uint32_t status = attempt(profile_, ap);
        if (status == kOk) {
          ++counters_["rejoins"];
          associate(profile_, *ap);
        } else if (status != kApNotFound) {
          // The network refuses our credentials: no use trying again with them.
          link_ = Link::Idle;
          ++generation_;
          report(kStateUnassociated, kReasonAuthentication, ap);
        } else if (rejoin_.max_retry_attempts != 0xFFFFFFFFu && rejoin_attempts_ >= rejoin_.max_retry_attempts) {
          // A retry limit of 0xFFFFFFFF never ends the rejoining; with a limit of 3, the third
          // not-found attempt gives up and goes idle.
          link_ = Link::Idle;
          ++generation_;
          report(kStateUnassociated, kReasonNotFound, nullptr);
        } else {
          // The same generation is passed on, so a leave, a join or a new loss in the meantime
          // stops the chain.
          schedule_rejoin(generation);
        }
      });
    });
  }

  // Leaves whatever link there is, telling the driver when there was one.
  void leave_quietly() {
    // A join still searching has no link, so cancelling it reports nothing; a rejoining link
    // reports without a network.
    const bool had_link = link_ == Link::Associated || link_ == Link::Rejoining;
    const AccessPoint* ap = link_ == Link::Associated ? find(joined_) : nullptr;
    link_ = Link::Idle;
    ++generation_;
    if (had_link) report(kStateUnassociated, kReasonUserRequest, ap);
  }

  // The leave is counted at once but takes effect, and is answered, only after the leave time.
  void leave(uint32_t sequence) {
    ++counters_["leaves"];
    at(now() + jitter(kLeaveTime), [this, sequence] {
      leave_quietly();
      respond(sequence, SIM_NWP_CMD_LEAVE, kOk);
    });
  }

  void link_info(uint32_t sequence) {
    const AccessPoint* ap = link_ == Link::Associated ? find(joined_) : nullptr;
    if (ap == nullptr) return respond(sequence, SIM_NWP_CMD_LINK_INFO, kNotConnected);
    SimNwpLinkInfo info{};
    std::memcpy(info.bssid, ap->bssid.data(), 6);
    info.channel = static_cast<uint16_t>(ap->channel);
    // Unlike scan results and module-state events, link info carries rssi as its signed dBm value.
    info.rssi = ap->rssi;
    respond(sequence, SIM_NWP_CMD_LINK_INFO, kOk, bytes_of(info));
  }

  void flash_command(uint32_t sequence, uint16_t command, const std::vector<uint8_t>& data) {
    SimNwpFlashRange range{};
    if (!read_struct(data, range)) return respond(sequence, command, kInvalidParameter);
    if (command == SIM_NWP_CMD_FLASH_READ) {
      ++counters_["flash_reads"];
      // Reads longer than SIM_NWP_MAX_DATA fail with kFlashError; the buffer is capped so such a
      // request never allocates more than that.
      std::vector<uint8_t> out(std::min<uint32_t>(range.length, SIM_NWP_MAX_DATA));
      const bool ok = range.length <= SIM_NWP_MAX_DATA && flash_.read(range.address, range.length, out.data());
      busy_until_ = now() + flash_.busy_ns();
      // The flash work is done at once; only the answer waits for the flash's busy time, which
      // also delays the next command.
      return at(busy_until_, [this, sequence, command, ok, out = std::move(out)]() mutable {
        respond(sequence, command, ok ? kOk : kFlashError, ok ? std::move(out) : std::vector<uint8_t>{});
      });
    }
    if (command == SIM_NWP_CMD_FLASH_WRITE) {
      ++counters_["flash_writes"];
      // The payload after the range header must hold exactly range.length bytes, or the write is
      // refused without touching flash.
      const bool ok = data.size() - sizeof range == range.length &&
                      flash_.write(range.address, data.data() + sizeof range, range.length);
      busy_until_ = now() + flash_.busy_ns();
      return at(busy_until_, [this, sequence, command, ok] { respond(sequence, command, ok ? kOk : kFlashError); });
    }
    ++counters_["flash_erases"];
    const bool ok = flash_.erase(range.address, range.length);
    busy_until_ = now() + flash_.busy_ns();
    at(busy_until_, [this, sequence, command, ok] { respond(sequence, command, ok ? kOk : kFlashError); });
  }

  // The engine works on one request at a time, like every other command.
  void crypto(uint32_t sequence, uint16_t command, const std::vector<uint8_t>& data) {
    // The engine computes its answer now; the reply and the next command wait for the duration it
    // reports.
    ++counters_["crypto_requests"];
    CryptoAnswer answer = crypto_.run(command, data);
    if (answer.status == CryptoEngine::kTrngNotReady) ++counters_["trng_not_ready"];
    busy_until_ = now() + answer.duration_ns;
    at(busy_until_, [this, sequence, command, answer = std::move(answer)]() mutable {
      respond(sequence, command, answer.status, std::move(answer.data));
    });
  }

  World world_;
  CommonFlash flash_;
  ble::Radio radio_;
  CryptoEngine crypto_;
  // Pending actions keyed by (due time, scheduling order); on_event runs and removes those that
  // are due.
  std::map<std::pair<uint64_t, uint64_t>, std::function<void()>> actions_;
  uint64_t next_action_ = 0;
  // When the last queued command finishes; request() starts each new command no earlier than this.
  uint64_t busy_until_ = 0;
  // Responses, events and received frames in arrival order, drained by peek() and take().
  std::deque<Message> outbox_;
  std::map<std::string, uint64_t> counters_;
  std::function<void(const std::vector<uint8_t>&)> frame_sink_;
  bool initialised_ = false;
  bool scanning_ = false;
  // Rejoin settings used until the driver sends SET_REJOIN.
  SimNwpRejoin rejoin_{0xFFFFFFFFu, 5, 40, 0};
  Link link_ = Link::Idle;
  struct Fault {
    uint32_t status;
    uint32_t count;
  };
  // Injected failures per command number, set through fail_requests().
  std::map<uint16_t, Fault> faults_;
  Profile profile_;
  // The associated network's bssid; still read after a loss, by lose_link's report.
  Mac joined_{};
  uint32_t rejoin_attempts_ = 0;
  // Since when the joined network's beacons have stopped (kNever: they arrive).
  uint64_t silent_since_ = kNever;
  // Bumped whenever the link changes, so pending actions of an older link do nothing.
  uint64_t generation_ = 0;
};

// Read only when model() first runs, so configure() and set_state_dir() take effect only if called
// before any other entry point.
std::optional<World> configured_world;
std::string state_dir;
// The chip's flash holds the default world's boot record until a world is configured.
[[maybe_unused]] const bool default_mbr_installed = (install_mbr(default_world().mbr), true);

// Created on first use and never destroyed; registered with the machine for its timed actions and
// with the LAN, which asks it for its bssid and hands it received frames.
Model& model() {
  static Model* instance = [] {
    auto* created = new Model(configured_world ? *configured_world : default_world());
    std::string error;
    // A flash or phone-bond file that cannot be used is reported on stderr, and the model runs
    // without it.
    if (!state_dir.empty() && !created->persist_flash(state_dir, error)) {
      // The runner checked the directory; a file that still cannot be used leaves the flash in memory.
      std::fprintf(stderr, "talovar-sim: nwp common flash: %s\n", error.c_str());
    }
    if (!state_dir.empty() && !created->radio().keep_phone_bond_in(state_dir, error)) {
      std::fprintf(stderr, "talovar-sim: simulated phone: %s\n", error.c_str());
    }
    Machine::instance().add_device(created);
    lan::attach_device({created->world().wifi_mac, [created] { return created->bssid(); },
                        [created](const std::vector<uint8_t>& frame) { return created->receive_frame(frame); }});
    return created;
  }();
  return *instance;
}

}  // namespace

// The boot record goes to flash at once; the world is used only by a model created after this
// call.
void configure(World world) {
  install_mbr(world.mbr);
  configured_world = std::move(world);
}
void set_state_dir(const std::string& dir) { state_dir = dir; }

void fail_requests(uint16_t command, uint32_t status, uint32_t count) {
  model().fail_requests(command, status, count);
}

void ap_appear(const AccessPoint& ap) {
  Model& m = model();
  // An existing network is replaced whole, passphrase included, and the change may cost the link;
  // a new one is appended and cannot be the joined one.
  if (AccessPoint* existing = m.find(ap.bssid)) {
    const bool passphrase_changed = existing->passphrase != ap.passphrase;
    *existing = ap;
    existing->present = true;
    m.world_changed(ap.bssid, passphrase_changed);
  } else {
    m.world().access_points.push_back(ap);
    m.world().access_points.back().present = true;
  }
}

bool ap_vanish(const Mac& bssid) {
  AccessPoint* ap = model().find(bssid);
  if (ap == nullptr) return false;
  // The network stays in the world, so it can reappear under the same bssid and a joined link
  // starts watching beacons.
  ap->present = false;
  model().world_changed(bssid, false);
  return true;
}

bool ap_set_rssi(const Mac& bssid, int rssi) {
  AccessPoint* ap = model().find(bssid);
  if (ap == nullptr) return false;
  ap->rssi = rssi;
  model().world_changed(bssid, false);
  return true;
}

// Setting the same passphrase again does not deauthenticate the client.
bool ap_set_passphrase(const Mac& bssid, const std::string& passphrase) {
  AccessPoint* ap = model().find(bssid);
  if (ap == nullptr) return false;
  const bool changed = ap->passphrase != passphrase;
  ap->passphrase = passphrase;
  model().world_changed(bssid, changed);
  return true;
}

// Returns a copy, so later world changes do not reach the caller.
std::vector<AccessPoint> access_points() { return model().world().access_points; }

std::map<std::string, uint64_t> counters() {
  std::map<std::string, uint64_t> out;
  // Every listed name is present from the start, even at zero.
  for (const char* name : {"requests", "scans", "joins", "join_failures", "leaves", "links_lost", "rejoin_attempts",
                           "rejoins", "frames_to_air", "frames_refused", "frames_from_air", "frames_dropped",
                           "flash_reads", "flash_writes", "flash_erases", "crypto_requests", "trng_not_ready"}) {
    out[name] = 0;
  }
  for (const auto& [name, value] : model().counters()) out[name] = value;
  // The radio's counters come last and win over a model counter of the same name.
  for (const auto& [name, value] : model().radio().counters()) out[name] = value;
  return out;
}

std::string link_state() {
  switch (model().link()) {
    case Link::Idle: return "idle";
    case Link::Joining: return "joining";
    case Link::Associated: return "associated";
    case Link::Rejoining: return "rejoining";
  }
  return "idle";
}

std::optional<Mac> associated_bssid() { return model().bssid(); }

void on_frame_sent(std::function<void(const std::vector<uint8_t>&)> sink) { model().set_frame_sink(std::move(sink)); }
bool receive_frame(const std::vector<uint8_t>& frame) { return model().receive_frame(frame); }

bool ble_capture(const std::string& path, std::string& error) { return model().radio().open_pcap(path, error); }

nlohmann::json phone_command(const nlohmann::json& command) { return model().radio().phone_command(command); }

std::vector<uint8_t> common_flash(uint32_t address, uint32_t length) {
  std::vector<uint8_t> out(length);
  // A range the flash will not peek gives an empty vector rather than a short one.
  if (!model().flash().peek(address, length, out.data())) out.clear();
  return out;
}

flash::Flash& common_flash_part() { return model().flash().part(); }

}  // namespace sim::nwp

extern "C" {

void sim_nwp_request(uint32_t sequence, uint16_t command, const void* data, size_t length) {
  // A null data pointer is treated as an empty payload whatever length says.
  sim::nwp::model().request(sequence, command, static_cast<const uint8_t*>(data), data == nullptr ? 0 : length);
}

uint32_t sim_nwp_send_frame(const void* frame, size_t length) {
  return sim::nwp::model().send_frame(static_cast<const uint8_t*>(frame), length);
}

bool sim_nwp_receive_peek(SimNwpMessage* message) { return sim::nwp::model().peek(message); }

size_t sim_nwp_receive(void* buffer, size_t capacity) { return sim::nwp::model().take(buffer, capacity); }

}  // extern "C"
