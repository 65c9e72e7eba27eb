// A capture file in the classic pcap format with nanosecond timestamps and the Ethernet link
// type, as Wireshark and tshark read it. Timestamps are the simulation's virtual time.
#pragma once

#include <cstdint>
#include <cstdio>
#include <span>
#include <string>

namespace sim::lan {

class PcapWriter {
 public:
  PcapWriter() = default;
  ~PcapWriter();
  PcapWriter(const PcapWriter&) = delete;
  PcapWriter& operator=(const PcapWriter&) = delete;

  // Creates (or empties) `path` and writes the file header; false with `error` set on failure.
  bool open(const std::string& path, std::string& error);
  bool is_open() const { return file_ != nullptr; }
  // One frame seen at `time_ns`. Flushed at once, so a reader sees it while the simulation runs.
  void write(uint64_t time_ns, std::span<const uint8_t> frame);
  void close();

 private:
  std::FILE* file_ = nullptr;
};

}  // namespace sim::lan
