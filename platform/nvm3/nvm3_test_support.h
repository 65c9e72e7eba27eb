// Shared by the store's tests: a fresh, erased area and small helpers.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <vector>

#include "nvm3/nvm3.h"
#include "nvm3_test_data.h"
#include "sim/flash.h"

namespace nvm3_test {

inline Ecode_t write(uint32_t key, const std::vector<uint8_t>& v) {
  return nvm3_writeData(nvm3_defaultHandle, key, v.data(), v.size());
}

// The object's bytes, or empty with `status` set when it cannot be read.
inline std::vector<uint8_t> read(uint32_t key, Ecode_t* status = nullptr) {
  size_t len = 0;
  uint32_t type = 0;
  Ecode_t s = nvm3_getObjectInfo(nvm3_defaultHandle, key, &type, &len);
  std::vector<uint8_t> v(len);
  if (s == ECODE_NVM3_OK) s = nvm3_readData(nvm3_defaultHandle, key, v.data(), len);
  if (status != nullptr) *status = s;
  if (s != ECODE_NVM3_OK) v.clear();
  return v;
}

class Nvm3Test : public ::testing::Test {
 protected:
  void SetUp() override {
    erase_area();
    ASSERT_EQ(nvm3_initDefault(), ECODE_NVM3_OK);
  }
  static void reopen() { ASSERT_EQ(nvm3_initDefault(), ECODE_NVM3_OK); }
  static nvm3_Diagnostics_t diagnostics() {
    nvm3_Diagnostics_t d{};
    EXPECT_EQ(nvm3_getDiagnostics(nvm3_defaultHandle, &d), ECODE_NVM3_OK);
    return d;
  }
};

}  // namespace nvm3_test
