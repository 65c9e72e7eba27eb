/*
 * Writes pcap captures with nanosecond timestamps. open truncates the file and writes the 24-byte
 * file header; each write appends a 16-byte record header and the frame bytes. Every write is
 * flushed so the file can be read while the program is still running. write does nothing while no
 * file is open, and open closes any file already open first.
 */
#include "sim/pcap_writer.h"

#include <cerrno>
#include <cstring>

namespace sim::lan {
namespace {

// The magic number of nanosecond-resolution captures, written in the host's byte order as the
// format asks (readers detect the order from it).
constexpr uint32_t kMagicNanoseconds = 0xA1B23C4D;
constexpr uint32_t kLinkTypeEthernet = 1;
constexpr uint32_t kSnapLength = 65535;

struct FileHeader {
  uint32_t magic;
  uint16_t version_major;
  uint16_t version_minor;
  int32_t zone;
  uint32_t sigfigs;
  uint32_t snap_length;
  uint32_t link_type;
};
static_assert(sizeof(FileHeader) == 24);

struct RecordHeader {
  uint32_t seconds;
  uint32_t nanoseconds;
  uint32_t captured;
  uint32_t original;
};
static_assert(sizeof(RecordHeader) == 16);

}  // namespace

PcapWriter::~PcapWriter() { close(); }

bool PcapWriter::open(const std::string& path, std::string& error) {
  close();
  file_ = std::fopen(path.c_str(), "wb");
  if (file_ == nullptr) {
    error = "cannot write " + path + ": " + std::strerror(errno);
    return false;
  }
  // Format version 2.4, zone and sigfigs both 0, snap length 65535, Ethernet link type.
  const FileHeader header{kMagicNanoseconds, 2, 4, 0, 0, kSnapLength, kLinkTypeEthernet};
  std::fwrite(&header, sizeof header, 1, file_);
  std::fflush(file_);
  return true;
}

void PcapWriter::write(uint64_t time_ns, std::span<const uint8_t> frame) {
  if (file_ == nullptr) return;
  // Splits virtual nanoseconds into seconds and remainder: 1'500'000'123 becomes 1 s and 500000123
  // ns. Captured and original lengths are both the full frame size.
  const RecordHeader record{static_cast<uint32_t>(time_ns / 1000000000u), static_cast<uint32_t>(time_ns % 1000000000u),
                            static_cast<uint32_t>(frame.size()), static_cast<uint32_t>(frame.size())};
  std::fwrite(&record, sizeof record, 1, file_);
  std::fwrite(frame.data(), 1, frame.size(), file_);
  std::fflush(file_);
}

void PcapWriter::close() {
  if (file_ != nullptr) std::fclose(file_);
  file_ = nullptr;
}

}  // namespace sim::lan
