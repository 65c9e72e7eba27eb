/*
 * Runs a randomized power-cut campaign against the NVM3 object store on the simulated flash and
 * counts what went wrong. Campaign keeps a model of its 48 keys: committed_ holds the last outcome
 * the store acknowledged with power on, and in_flight_ holds the outcome of any operation a cut
 * interrupted. run erases the area, then for each cut arms a power cut and drives random
 * operations through step until power drops. It then reopens the store and has verify_all accept
 * either the committed or the in-flight value per key. Mismatches and unexpected errors go to the
 * on_fault callback and into Result counters.
 */
#include "campaign.h"

#include <cstring>
#include <map>
#include <optional>
#include <random>
#include <sstream>
#include <vector>

#include "nvm3/nvm3.h"
#include "sim/flash.h"

namespace nvm3_campaign {

namespace {

// What an object holds: nothing, data bytes, or a counter.
struct Value {
  enum class Kind { Absent, Data, Counter } kind = Kind::Absent;
  std::vector<uint8_t> data;
  uint32_t count = 0;

  // Compares only the field that matters for the kind, so two Absent values are always equal.
  bool operator==(const Value& o) const {
    if (kind != o.kind) return false;
    if (kind == Kind::Data) return data == o.data;
    if (kind == Kind::Counter) return count == o.count;
    return true;
  }
  std::string describe() const {
    std::ostringstream out;
    if (kind == Kind::Absent) out << "absent";
    if (kind == Kind::Data) out << "data of " << data.size() << " bytes";
    if (kind == Kind::Counter) out << "counter " << count;
    return out.str();
  }
};

// Data keys run 0x87501 to 0x87528 and counter keys 0x87400 to 0x87407, so the two ranges never
// overlap.
constexpr uint32_t kDataKeys = 40;
constexpr uint32_t kDataKeyBase = 0x87501;
constexpr uint32_t kCounterKeys = 8;
constexpr uint32_t kCounterKeyBase = 0x87400;

class Campaign {
 public:
  explicit Campaign(const Options& options) : options_(options), rng_(options.seed) {
    for (uint32_t i = 0; i < kDataKeys; ++i) keys_.push_back(kDataKeyBase + i);
    for (uint32_t i = 0; i < kCounterKeys; ++i) keys_.push_back(kCounterKeyBase + i);
    // Every key starts Absent, matching the erased area that run begins with.
    for (uint32_t key : keys_) committed_[key] = Value{};
  }

  Result run() {
    auto& flash = sim::flash::chip();
    flash.power_on();
    for (uint32_t a = NVM3_AREA_ADDRESS; a < NVM3_AREA_ADDRESS + NVM3_AREA_SIZE; a += sim::flash::kSectorSize)
      flash.erase_sector(a);
    // A failure is reported, but the campaign still goes on.
    if (nvm3_initDefault() != ECODE_NVM3_OK) fault("the store did not open on an erased area");

    for (uint64_t cut = 0; cut < options_.cuts; ++cut) {
      // Somewhere in the next few dozen flash operations (one cut in five in one of the next
      // few erases), at any point inside it, its very start and end more often than not.
      std::uniform_real_distribution<double> anywhere(0.0, 1.0);
      std::uniform_real_distribution<double> edge(0.0, 0.002);
      // Values 0 and 1 put the cut within the first or last 0.2% of the operation; 2 and 3 put it
      // anywhere.
      const uint32_t where = rng_() % 4;
      const double fraction = where == 0 ? edge(rng_) : where == 1 ? 1.0 - edge(rng_) : anywhere(rng_);
      const bool in_erase = rng_() % 5 == 0;
      // Cuts in an erase draw their count from 0..3, and other cuts draw from 0..63.
      flash.arm_power_cut(in_erase ? rng_() % 4 : rng_() % 64, fraction, rng_(), in_erase);
      // Cleared so that only operations interrupted by this cut are accepted as alternatives.
      in_flight_.clear();
      for (int op = 0; op < 10000 && !flash.power_lost(); ++op) step();
      // If the cut never fires within 10000 steps, it is disarmed and nothing is counted or
      // verified.
      if (!flash.power_lost()) {
        flash.disarm_power_cut();
        continue;
      }
      result_.cuts++;
      if (flash.cut_was_erase()) result_.cut_in_erase++;
      // Taken before the store is reopened, because the counts restart on opening.
      accumulate_diagnostics();
      flash.power_on();
      if (nvm3_initDefault() != ECODE_NVM3_OK) {
        result_.open_failures++;
        fault("the store did not open after cut " + std::to_string(cut));
        // With no successful open there is no verification, and the model keeps its previous
        // state.
        continue;
      }
      verify_all(cut);
    }
    accumulate_diagnostics();
    return result_;
  }

 private:
  void fault(const std::string& text) {
    if (options_.on_fault) options_.on_fault(text);
  }

  void accumulate_diagnostics() {
    nvm3_Diagnostics_t d{};
    // Counted since the store was last opened.
    if (nvm3_getDiagnostics(nvm3_defaultHandle, &d) == ECODE_NVM3_OK) result_.repacks += d.repacks;
  }

  uint32_t pick(uint32_t base, uint32_t count) { return base + static_cast<uint32_t>(rng_() % count); }

  // 80% of sizes fall in 1..200, 15% in 200..1499 and 5% in 1500..NVM3_MAX_OBJECT_SIZE inclusive.
  std::vector<uint8_t> random_bytes() {
    const uint32_t roll = rng_() % 100;
    size_t size = 0;
    if (roll < 80) {
      size = 1 + rng_() % 200;
    } else if (roll < 95) {
      size = 200 + rng_() % 1300;
    } else {
      size = 1500 + rng_() % (NVM3_MAX_OBJECT_SIZE - 1500 + 1);
    }
    std::vector<uint8_t> bytes(size);
    for (auto& b : bytes) b = static_cast<uint8_t>(rng_());
    return bytes;
  }

  // Runs one random operation; with power still on, its outcome becomes the committed state,
  // otherwise it is the operation in flight.
  void step() {
    auto& flash = sim::flash::chip();
    result_.operations++;
    // Out of 1000: 45% data write, 12% delete, 5% counter write, 27.5% increment, 10% read and
    // 0.5% erase-all.
    const uint32_t roll = rng_() % 1000;
    if (roll < 450) {
      const uint32_t key = pick(kDataKeyBase, kDataKeys);
      Value v{Value::Kind::Data, random_bytes(), 0};
      const Ecode_t status = nvm3_writeData(nvm3_defaultHandle, key, v.data.data(), v.data.size());
      settle(key, v, status, ECODE_NVM3_ERR_STORAGE_FULL);
    } else if (roll < 570) {
      const uint32_t key = pick(kDataKeyBase, kDataKeys);
      const Ecode_t status = nvm3_deleteObject(nvm3_defaultHandle, key);
      // Deleting a key the model holds as absent may report KEY_NOT_FOUND without a fault.
      const Ecode_t benign = committed_[key].kind == Value::Kind::Absent ? ECODE_NVM3_ERR_KEY_NOT_FOUND
                                                                         : ECODE_NVM3_ERR_STORAGE_FULL;
      settle(key, Value{}, status, benign);
    } else if (roll < 620) {
      const uint32_t key = pick(kCounterKeyBase, kCounterKeys);
      const uint32_t value = static_cast<uint32_t>(rng_());
      const Ecode_t status = nvm3_writeCounter(nvm3_defaultHandle, key, value);
      settle(key, Value{Value::Kind::Counter, {}, value}, status, ECODE_NVM3_ERR_STORAGE_FULL);
    } else if (roll < 895) {
      const uint32_t key = pick(kCounterKeyBase, kCounterKeys);
      const Value& now = committed_[key];
      // A counter the model holds as absent counts from 0, so its first increment must report 1.
      const uint32_t next = (now.kind == Value::Kind::Counter ? now.count : 0) + 1;
      uint32_t reported = 0;
      const Ecode_t status = nvm3_incrementCounter(nvm3_defaultHandle, key, &reported);
      // Even when the reported value differs, settle records the expected value, not the reported
      // one.
      if (status == ECODE_NVM3_OK && !flash.power_lost() && reported != next)
        fault("increment of " + hex(key) + " reported " + std::to_string(reported) + ", expected " + std::to_string(next));
      settle(key, Value{Value::Kind::Counter, {}, next}, status, ECODE_NVM3_ERR_STORAGE_FULL);
    } else if (roll < 995) {
      // Once the power is gone no reads happen; only verify_all inspects the store after a cut.
      if (flash.power_lost()) return;
      const uint32_t key = keys_[rng_() % keys_.size()];
      check(key, committed_[key], std::nullopt, "read with power on");
    } else {
      const Ecode_t status = nvm3_eraseAll(nvm3_defaultHandle);
      if (flash.power_lost()) {
        // An interrupted erase-all may have emptied any key, so Absent becomes every key's
        // alternative.
        for (uint32_t key : keys_) in_flight_[key] = Value{};
      } else if (status == ECODE_NVM3_OK) {
        for (uint32_t key : keys_) committed_[key] = Value{};
      } else {
        unexpected("erase all", 0, status);
      }
    }
  }

  // After a cut the value becomes the key's alternative. STORAGE_FULL and the benign status leave
  // the model unchanged; only STORAGE_FULL is counted.
  void settle(uint32_t key, const Value& v, Ecode_t status, Ecode_t benign) {
    if (sim::flash::chip().power_lost()) {
      in_flight_[key] = v;
      return;
    }
    if (status == ECODE_NVM3_OK) {
      committed_[key] = v;
    } else if (status == ECODE_NVM3_ERR_STORAGE_FULL) {
      result_.full++;
    } else if (status != benign) {
      unexpected("operation", key, status);
    }
  }

  void unexpected(const char* what, uint32_t key, Ecode_t status) {
    result_.errors++;
    fault(std::string(what) + " on " + hex(key) + " failed with power on: " + hex(status));
  }

  static std::string hex(uint32_t v) {
    std::ostringstream out;
    out << "0x" << std::hex << v;
    return out.str();
  }

  // What the store holds under `key` now.
  static bool observe(uint32_t key, Value& out, Ecode_t& status) {
    uint32_t type = 0;
    size_t len = 0;
    status = nvm3_getObjectInfo(nvm3_defaultHandle, key, &type, &len);
    if (status == ECODE_NVM3_ERR_KEY_NOT_FOUND) {
      out = Value{};
      return true;
    }
    if (status != ECODE_NVM3_OK) return false;
    if (type == NVM3_OBJECTTYPE_COUNTER) {
      out.kind = Value::Kind::Counter;
      status = nvm3_readCounter(nvm3_defaultHandle, key, &out.count);
      return status == ECODE_NVM3_OK;
    }
    out.kind = Value::Kind::Data;
    out.data.assign(len, 0);
    status = nvm3_readData(nvm3_defaultHandle, key, out.data.data(), len);
    return status == ECODE_NVM3_OK;
  }

  // Whether `key` holds the committed value or the one in flight; adopts what it holds.
  bool check(uint32_t key, const Value& committed, const std::optional<Value>& alternative, const std::string& when) {
    Value seen;
    Ecode_t status = ECODE_NVM3_OK;
    if (!observe(key, seen, status)) {
      result_.lost++;
      fault(when + ": " + hex(key) + " unreadable: " + hex(status) + " (expected " + committed.describe() + ")");
      return false;
    }
    if (seen == committed || (alternative && seen == *alternative)) {
      committed_[key] = seen;
      return true;
    }
    result_.lost++;
    fault(when + ": " + hex(key) + " holds " + seen.describe() + ", expected " + committed.describe() +
          (alternative ? " or " + alternative->describe() : std::string()));
    committed_[key] = seen;
    return false;
  }

  // A key with no in-flight entry must match its committed value exactly.
  void verify_all(uint64_t cut) {
    for (uint32_t key : keys_) {
      const auto flying = in_flight_.find(key);
      const std::optional<Value> alternative =
          flying == in_flight_.end() ? std::nullopt : std::optional<Value>(flying->second);
      check(key, committed_[key], alternative, "after cut " + std::to_string(cut));
    }
  }

  Options options_;
  // Every random choice, including the value passed to arm_power_cut, comes from this one
  // generator seeded from the options.
  std::mt19937_64 rng_;
  std::vector<uint32_t> keys_;
  std::map<uint32_t, Value> committed_;
  std::map<uint32_t, Value> in_flight_;
  Result result_;
};

}  // namespace

// Each call builds its own Campaign, so separate runs share no model state.
Result run(const Options& options) { return Campaign(options).run(); }

}  // namespace nvm3_campaign
