#include "common_flash.h"

#include <cstring>
#include <filesystem>
#include <fstream>

namespace sim::nwp {

CommonFlash::CommonFlash(uint32_t size, uint32_t sector) : sector_(sector), bytes_(size, 0xFF) {}

void CommonFlash::persist_in(const std::string& path) {
  path_ = path;
  std::error_code ec;
  if (std::filesystem::file_size(path, ec) == bytes_.size()) {
    std::ifstream in(path, std::ios::binary);
    in.read(reinterpret_cast<char*>(bytes_.data()), static_cast<std::streamsize>(bytes_.size()));
    if (in) return;
    std::fill(bytes_.begin(), bytes_.end(), 0xFF);
  }
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes_.data()), static_cast<std::streamsize>(bytes_.size()));
}

bool CommonFlash::in_range(uint32_t address, uint32_t length) const {
  return address <= bytes_.size() && length <= bytes_.size() - address;
}

bool CommonFlash::read(uint32_t address, uint32_t length, uint8_t* out) const {
  if (!in_range(address, length)) return false;
  std::memcpy(out, bytes_.data() + address, length);
  return true;
}

bool CommonFlash::write(uint32_t address, const uint8_t* data, uint32_t length) {
  if (!in_range(address, length)) return false;
  for (uint32_t i = 0; i < length; ++i) bytes_[address + i] &= data[i];
  save(address, length);
  return true;
}

bool CommonFlash::erase(uint32_t address, uint32_t length) {
  if (!in_range(address, length) || address % sector_ != 0 || length % sector_ != 0) return false;
  std::memset(bytes_.data() + address, 0xFF, length);
  save(address, length);
  return true;
}

void CommonFlash::save(uint32_t address, uint32_t length) {
  if (path_.empty() || length == 0) return;
  std::fstream file(path_, std::ios::binary | std::ios::in | std::ios::out);
  file.seekp(address);
  file.write(reinterpret_cast<const char*>(bytes_.data() + address), length);
}

}  // namespace sim::nwp
