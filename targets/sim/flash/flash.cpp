/*
 * Models a NOR flash over a list of regions, each held as an in-memory byte vector that persist_in
 * can mirror into one file per region. read, program and erase_sector look for the one region that
 * holds the whole range, apply NOR rules, write the touched bytes through to the file, and record
 * busy time and statistics. An armed power cut is consumed by cut_now inside program or
 * erase_sector. It leaves that operation partly done and latches power_lost_, so every later
 * operation returns PowerLost until power_on. flip_bit, poke and peek work on the bytes directly,
 * outside power state, timing and statistics.
 */
#include "sim/flash.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <random>

namespace sim::flash {

// One region's contents, plus the descriptor of its state file once persist_in has opened it (-1
// while not mirrored).
struct Flash::Area {
  Region region;
  std::vector<uint8_t> bytes;
  int fd = -1;

  // Checks the whole range without wrapping: size is tested against the region first, so
  // region.size - size cannot underflow. In the NVM3 region (0xA000 bytes), offset 0x9FFC with
  // size 8 gives 0x9FFC > 0x9FF8 and is refused, and SIZE_MAX fails the first size test.
  bool holds(uint32_t address, size_t size) const {
    return address >= region.base && size <= region.size &&
           address - region.base <= region.size - size;
  }
};

Flash::Flash(std::vector<Region> regions, Timing timing) : timing_(timing) {
  // Every region starts erased (all 0xFF) and unmirrored; the areas are owned here and freed in
  // the destructor.
  for (auto& r : regions) areas_.push_back(new Area{r, std::vector<uint8_t>(r.size, 0xFF)});
}

Flash::~Flash() {
  for (Area* a : areas_) {
    if (a->fd >= 0) ::close(a->fd);
    delete a;
  }
}

// Returns false at the first region whose file cannot be opened or rewritten, leaving the regions
// before it already mirrored. A read that returns the region's full size replaces the contents;
// otherwise the file is truncated and refilled from the area's current bytes.
bool Flash::persist_in(const std::string& dir, std::string& error) {
  for (Area* a : areas_) {
    if (!a->region.persistent) continue;
    const std::string path = dir + "/flash-" + a->region.name + ".bin";
    const int fd = ::open(path.c_str(), O_RDWR | O_CREAT, 0644);
    if (fd < 0) {
      error = "cannot open " + path + ": " + std::strerror(errno);
      return false;
    }
    std::vector<uint8_t> stored(a->region.size);
    const ssize_t got = ::pread(fd, stored.data(), stored.size(), 0);
    if (got == static_cast<ssize_t>(stored.size())) {
      a->bytes = std::move(stored);
    } else if (::ftruncate(fd, 0) != 0 ||
               ::pwrite(fd, a->bytes.data(), a->bytes.size(), 0) != static_cast<ssize_t>(a->bytes.size())) {
      // A missing or truncated file is a fresh, erased part.
      error = "cannot write " + path + ": " + std::strerror(errno);
      ::close(fd);
      return false;
    }
    // Calling again replaces any earlier descriptor, so the area mirrors only the latest
    // directory.
    if (a->fd >= 0) ::close(a->fd);
    a->fd = fd;
  }
  return true;
}

// Returns the first area that holds the whole range; a range spanning two regions matches none.
Flash::Area* Flash::find(uint32_t address, size_t size) {
  for (Area* a : areas_)
    if (a->holds(address, size)) return a;
  return nullptr;
}

const Flash::Area* Flash::find(uint32_t address, size_t size) const {
  for (const Area* a : areas_)
    if (a->holds(address, size)) return a;
  return nullptr;
}

// Writes the changed bytes at the same offset in the file, so the file stays a byte-for-byte image
// of the region.
void Flash::persist(Area& area, uint32_t offset, size_t size) {
  if (area.fd < 0 || size == 0) return;
  // The state file mirrors the part; a failed write leaves the file stale, as a failed disk would.
  [[maybe_unused]] const ssize_t n = ::pwrite(area.fd, area.bytes.data() + offset, size, offset);
}

// Counts only the operations the arm covers: with erases only, a program returns before touching
// the countdown. With nth 1, the first counted operation takes the countdown to 0 and the second
// is cut; firing disarms the cut and latches the power loss.
bool Flash::cut_now(bool erase, double& fraction) {
  if (!cut_armed_ || (cut_erases_only_ && !erase)) return false;
  if (cut_countdown_ > 0) {
    --cut_countdown_;
    return false;
  }
  cut_armed_ = false;
  power_lost_ = true;
  fraction = cut_fraction_;
  return true;
}

Status Flash::read(uint32_t address, void* data, size_t size) {
  // Cleared first so a refused read reports no busy time; a 116-byte read costs 1,000 + 116 * 25 =
  // 3,900 ns.
  last_busy_ns_ = 0;
  if (power_lost_) return Status::PowerLost;
  const Area* a = find(address, size);
  if (a == nullptr) return Status::OutOfRange;
  std::memcpy(data, a->bytes.data() + (address - a->region.base), size);
  last_busy_ns_ = timing_.read_access_ns + size * timing_.read_byte_ns;
  stats_.reads++;
  stats_.bytes_read += size;
  stats_.busy_ns += last_busy_ns_;
  return Status::Ok;
}

Status Flash::program(uint32_t address, const void* data, size_t size) {
  last_busy_ns_ = 0;
  if (power_lost_) return Status::PowerLost;
  Area* a = find(address, size);
  if (a == nullptr) return Status::OutOfRange;
  const uint32_t offset = address - a->region.base;
  const auto* in = static_cast<const uint8_t*>(data);
  uint8_t* cells = a->bytes.data() + offset;

  size_t done = size;
  double fraction = 0;
  // A cut at 0.5 over 100 bytes programs bytes 0..49 fully, byte 50 partly, and leaves 51..99
  // untouched; at fraction 1 done equals size and no byte is partial.
  const bool cut = cut_now(false, fraction);
  if (cut) cut_was_erase_ = false;
  if (cut) done = std::min(size, static_cast<size_t>(fraction * static_cast<double>(size)));
  for (size_t i = 0; i < done; ++i) cells[i] &= in[i];
  if (cut && done < size) {
    // The byte being programmed when power failed: some of its bits made it.
    std::mt19937_64 rng(cut_seed_);
    cells[done] &= static_cast<uint8_t>(in[done] | static_cast<uint8_t>(rng()));
  }
  // Persists the whole range, cut or not; bytes past the cut are unchanged, so the same values are
  // rewritten.
  persist(*a, offset, size);

  // One program command per 256-byte page touched.
  const uint64_t first_page = address / kProgramPageSize;
  // Pages are counted from absolute addresses: 8 bytes at offset 1020 of the 256-aligned NVM3 base
  // span pages 3 and 4, which is two commands. A zero-size program still costs one command.
  const uint64_t last_page = size == 0 ? first_page : (address + size - 1) / kProgramPageSize;
  // A cut program is charged and counted in full.
  last_busy_ns_ = (last_page - first_page + 1) * timing_.program_command_ns + size * timing_.program_byte_ns;
  stats_.programs++;
  stats_.bytes_programmed += size;
  stats_.busy_ns += last_busy_ns_;
  return cut ? Status::PowerLost : Status::Ok;
}

Status Flash::erase_sector(uint32_t address) {
  last_busy_ns_ = 0;
  if (power_lost_) return Status::PowerLost;
  // Alignment is checked on the absolute address, which agrees with the region offset because
  // regions start on sector boundaries.
  if (address % kSectorSize != 0) return Status::OutOfRange;
  Area* a = find(address, kSectorSize);
  if (a == nullptr) return Status::OutOfRange;
  const uint32_t offset = address - a->region.base;
  uint8_t* cells = a->bytes.data() + offset;

  double fraction = 0;
  const bool cut = cut_now(true, fraction);
  if (cut) {
    cut_was_erase_ = true;
    // A cut erase leaves weakly erased cells: each cleared bit has come up with the given odds.
    std::mt19937_64 rng(cut_seed_);
    std::bernoulli_distribution up(fraction);
    for (uint32_t i = 0; i < kSectorSize; ++i)
      for (unsigned bit = 0; bit < 8; ++bit)
        if (up(rng)) cells[i] |= static_cast<uint8_t>(1u << bit);
  } else {
    std::memset(cells, 0xFF, kSectorSize);
  }
  persist(*a, offset, kSectorSize);
  last_busy_ns_ = timing_.erase_sector_ns;
  stats_.erases++;
  stats_.busy_ns += last_busy_ns_;
  return cut ? Status::PowerLost : Status::Ok;
}

// Arming again replaces any pending cut; a fraction outside 0..1 is clamped.
void Flash::arm_power_cut(uint64_t nth, double fraction, uint64_t seed, bool erases_only) {
  cut_armed_ = true;
  cut_erases_only_ = erases_only;
  cut_countdown_ = nth;
  cut_fraction_ = std::clamp(fraction, 0.0, 1.0);
  cut_seed_ = seed;
}

// Drops only a pending cut; a power loss that has already happened stays until power_on.
void Flash::disarm_power_cut() { cut_armed_ = false; }

// Also drops any cut still pending, so a cut must be armed again after power returns.
void Flash::power_on() {
  power_lost_ = false;
  cut_armed_ = false;
}

// Ignores power state and statistics; bit is taken modulo 8, and an address outside every region
// is ignored.
void Flash::flip_bit(uint32_t address, unsigned bit) {
  Area* a = find(address, 1);
  if (a == nullptr) return;
  const uint32_t offset = address - a->region.base;
  a->bytes[offset] ^= static_cast<uint8_t>(1u << (bit % 8));
  persist(*a, offset, 1);
}

// Works while power is lost and leaves timing and statistics alone, yet still writes through to
// the state file.
bool Flash::poke(uint32_t address, const void* data, size_t size) {
  Area* a = find(address, size);
  if (a == nullptr) return false;
  const uint32_t offset = address - a->region.base;
  std::memcpy(a->bytes.data() + offset, data, size);
  persist(*a, offset, size);
  return true;
}

bool Flash::contains(uint32_t address, size_t size) const { return find(address, size) != nullptr; }

bool Flash::peek(uint32_t address, void* data, size_t size) const {
  const Area* a = find(address, size);
  if (a == nullptr) return false;
  std::memcpy(data, a->bytes.data() + (address - a->region.base), size);
  return true;
}

Flash& chip() {
  static Flash* flash = new Flash({kMbrRegion, kNvm3Region});  // never destroyed: firmware threads may outlive main
  return *flash;
}

}  // namespace sim::flash
