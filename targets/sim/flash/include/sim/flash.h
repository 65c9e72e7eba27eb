// The chip's flash as the simulator and tests see it: a NOR flash split into regions, each
// persisted in a file of its own, with the costs of a serial NOR part and an injectable power
// cut that leaves one program or erase half done.
//
// NOR semantics: an erase sets a whole 4 KiB sector to 0xFF; programming only clears bits (the
// stored byte becomes old & new), so writing over programmed bytes never sets a bit again.
//
// Timing (a typical 3 V quad-SPI NOR part, datasheet typical values):
//   program: 8 us per command + 2.5 us per byte, one command per 256-byte program page touched
//            (a full page takes 648 us; parts quote 0.4-0.8 ms typical)
//   sector erase (4 KiB): 45 ms
//   read (memory-mapped, quad I/O at 80 MHz): 1 us per access + 25 ns per byte
//
// Call from one thread at a time: the simulated CPU (through sim/flash_io.h) or a test's thread
// between runs.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace sim::flash {

inline constexpr uint32_t kSectorSize = 4096;
inline constexpr uint32_t kProgramPageSize = 256;

struct Timing {
  uint64_t program_command_ns = 8'000;
  uint64_t program_byte_ns = 2'500;
  uint64_t erase_sector_ns = 45'000'000;
  uint64_t read_access_ns = 1'000;
  uint64_t read_byte_ns = 25;
};

struct Region {
  std::string name;  // the state file is flash-<name>.bin
  uint32_t base;     // sector-aligned
  uint32_t size;     // a whole number of sectors
  // Kept in the state directory. Factory data the simulator writes anew at every start (the
  // master boot record, from the world file) is not.
  bool persistent = true;
};

// The NVM3 object store's area.
inline const Region kNvm3Region{"nvm3", 0x083F5000, 0xA000};
// The sector holding the chip's master boot record (496 bytes at its start).
inline const Region kMbrRegion{"mbr", 0x081F0000, 0x1000, false};

enum class Status {
  Ok,
  OutOfRange,  // not inside one region (or an erase address not on a sector boundary)
  PowerLost,   // power was cut: the operation did nothing (or, for the cut one, half of it)
};

struct Stats {
  uint64_t reads = 0;
  uint64_t programs = 0;  // program calls
  uint64_t erases = 0;
  uint64_t bytes_read = 0;
  uint64_t bytes_programmed = 0;
  uint64_t busy_ns = 0;  // time the part was busy (programs, erases, reads)
};

class Flash {
 public:
  explicit Flash(std::vector<Region> regions = {kNvm3Region}, Timing timing = {});
  ~Flash();
  Flash(const Flash&) = delete;
  Flash& operator=(const Flash&) = delete;

  // Keeps every persistent region in DIR/flash-<name>.bin: loaded when present and of the region's size
  // (otherwise the region starts erased), written through on every change.
  bool persist_in(const std::string& dir, std::string& error);

  Status read(uint32_t address, void* data, size_t size);
  Status program(uint32_t address, const void* data, size_t size);
  Status erase_sector(uint32_t address);
  // Busy time of the last operation.
  uint64_t last_busy_ns() const { return last_busy_ns_; }

  // Power cut: cuts power `fraction` (0..1) of the way through the program or erase operation
  // that is `nth` from now (0: the next one). A cut program has programmed the bytes before that
  // point, a random part of the bits of the byte at it, and nothing after; a cut erase has set
  // each cleared bit of the sector with probability `fraction`. From then on every operation
  // returns PowerLost until power_on(). With `erases_only`, only erases are counted and cut.
  void arm_power_cut(uint64_t nth, double fraction, uint64_t seed, bool erases_only = false);
  void disarm_power_cut();
  bool power_lost() const { return power_lost_; }
  // Whether the last cut fell inside an erase (otherwise inside a program).
  bool cut_was_erase() const { return cut_was_erase_; }
  void power_on();

  // A worn cell: inverts one bit, bypassing NOR rules.
  void flip_bit(uint32_t address, unsigned bit);
  // Raw access for tests and tools (no timing, no NOR rules).
  bool poke(uint32_t address, const void* data, size_t size);
  bool peek(uint32_t address, void* data, size_t size) const;
  // Whether [address, address + size) lies inside one region.
  bool contains(uint32_t address, size_t size) const;

  const Stats& stats() const { return stats_; }
  void reset_stats() { stats_ = {}; }
  const Timing& timing() const { return timing_; }

 private:
  struct Area;
  Area* find(uint32_t address, size_t size);
  const Area* find(uint32_t address, size_t size) const;
  void persist(Area& area, uint32_t offset, size_t size);
  bool cut_now(bool erase, double& fraction);

  std::vector<Area*> areas_;
  Timing timing_;
  Stats stats_;
  uint64_t last_busy_ns_ = 0;
  bool power_lost_ = false;
  bool cut_armed_ = false;
  bool cut_erases_only_ = false;
  bool cut_was_erase_ = false;
  uint64_t cut_countdown_ = 0;
  double cut_fraction_ = 0;
  uint64_t cut_seed_ = 0;
};

// The process's chip flash (the master boot record's sector and the NVM3 area), used by the firmware through sim/flash_io.h.
Flash& chip();

}  // namespace sim::flash
