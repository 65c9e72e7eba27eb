/*
 * Drives property_value_out through a fixture whose callback appends each property to a vector
 * reached through the context pointer. It checks a three-part key with a formatted value, a
 * one-part key with a plain value, and that `last` is passed through as set before each call.
 */
#include "toolbox/property_value.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

struct Property {
  std::string key;
  std::string value;
  bool last;
};

class PropertyValueTest : public testing::Test {
 protected:
  void SetUp() override {
    ctx_.key = quor_string_alloc();
    ctx_.value = quor_string_alloc();
    // A lambda without captures converts to the plain function pointer the callback type needs; it
    // copies the texts into std::string because they are valid only during the call.
    ctx_.out = [](const char* key, const char* value, bool last, void* context) {
      static_cast<std::vector<Property>*>(context)->push_back({key, value, last});
    };
    ctx_.sep = '.';
    ctx_.context = &received_;
  }
  void TearDown() override {
    quor_string_free(ctx_.key);
    quor_string_free(ctx_.value);
  }

  // Zero-initialised, so `last` starts false for the first call.
  PropertyValueContext ctx_{};
  std::vector<Property> received_;
};

TEST_F(PropertyValueTest, JoinsKeyPartsAndFormatsTheValue) {
  property_value_out(&ctx_, "%u.%u", 3, "firmware", "version", "major", 1u, 17u);
  ctx_.last = true;
  // With fmt null, the argument after the single key part is taken as the value.
  property_value_out(&ctx_, nullptr, 1, "board", "zt4");

  ASSERT_EQ(received_.size(), 2u);
  EXPECT_EQ(received_[0].key, "firmware.version.major");
  EXPECT_EQ(received_[0].value, "1.17");
  EXPECT_FALSE(received_[0].last);
  EXPECT_EQ(received_[1].key, "board");
  EXPECT_EQ(received_[1].value, "zt4");
  EXPECT_TRUE(received_[1].last);
}

}  // namespace
