/*
 * Tests intercom_frame_check, the verdict both ends give a received frame, over a table of frames.
 * Each frame is built with a computed check and then spoilt in one way. Faults are judged in
 * order: size, then check, then channel, then the meta-channel rules. Each case also checks
 * intercom_frame_is_valid, which the test expects to fail only on the size and check faults.
 */
#include "wire/intercom_frame.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace {

IntercomFrame frame_of(uint8_t channel, std::vector<uint8_t> payload, uint16_t size) {
  IntercomFrame frame;
  std::memset(&frame, 0xA5, sizeof frame);  // bytes past data_size carry no meaning
  frame.channel_id = channel;
  // An empty vector may hand back a null pointer, which memcpy must not be given even for zero
  // bytes, so the copy is skipped.
  if (!payload.empty()) std::memcpy(frame.data, payload.data(), payload.size());
  frame.data_size = size;
  // The check is computed after channel and size are written, so every case starts with a check
  // the receiver accepts unless with_check replaces it.
  frame.check = intercom_frame_compute_check(&frame);
  return frame;
}

IntercomFrame with_check(IntercomFrame frame, uint16_t check) {
  frame.check = check;
  return frame;
}

struct VerdictCase {
  const char* what;
  IntercomFrame frame;
  IntercomFrameCheck verdict;
};

// The one rule both ends apply to what they receive; the first fault found is the verdict.
TEST(IntercomFrameCheckTest, AcceptsWhatTheProtocolAllowsAndNamesTheFirstFault) {
  // Together with the cases below, this pins the computed check of a CLI frame holding abc to
  // 0x8461: that value is accepted and 0x8460 is refused.
  const IntercomFrame abc = frame_of(IntercomChannelIdCli, {'a', 'b', 'c'}, 3);
  // Frames on IntercomChannelIdMax are meta frames of exactly two bytes, a type and a channel.
  // ChannelReady naming channel 11, the meta channel itself, is refused.
  const VerdictCase cases[] = {
      {"empty service frame", frame_of(IntercomChannelIdCli, {}, 0), IntercomFrameCheckAccepted},
      {"cli abc, check 0x8461", with_check(abc, 0x8461), IntercomFrameCheckAccepted},
      {"full frame", frame_of(IntercomChannelIdDebug, std::vector<uint8_t>(1019, 7), 1019),
       IntercomFrameCheckAccepted},
      {"heartbeat", frame_of(IntercomChannelIdMax, {IntercomMetaFrameTypeHeartbeat, 0}, 2),
       IntercomFrameCheckAccepted},
      {"ready for channel 10",
       frame_of(IntercomChannelIdMax, {IntercomMetaFrameTypeChannelReady, 10}, 2),
       IntercomFrameCheckAccepted},
      // Oversized: refused whatever the check says, and the check is never computed past the
      // frame.
      {"size 1020", frame_of(IntercomChannelIdDebug, {}, 1020), IntercomFrameCheckSizeTooLarge},
      {"size 65535", frame_of(12, {}, 0xFFFF), IntercomFrameCheckSizeTooLarge},
      {"one bit off", with_check(abc, 0x8460), IntercomFrameCheckWrongCheck},
      {"bad check beats bad channel", with_check(frame_of(12, {}, 0), 0),
       IntercomFrameCheckWrongCheck},
      {"channel 12", frame_of(12, {1}, 1), IntercomFrameCheckNoSuchChannel},
      {"channel 255", frame_of(255, {}, 0), IntercomFrameCheckNoSuchChannel},
      {"meta of 3 bytes", frame_of(IntercomChannelIdMax, {1, 0, 0}, 3), IntercomFrameCheckMetaSize},
      {"meta of 0 bytes", frame_of(IntercomChannelIdMax, {}, 0), IntercomFrameCheckMetaSize},
      {"meta type 2", frame_of(IntercomChannelIdMax, {IntercomMetaFrameTypeMax, 0}, 2),
       IntercomFrameCheckMetaType},
      {"ready for the meta channel",
       frame_of(IntercomChannelIdMax, {IntercomMetaFrameTypeChannelReady, 11}, 2),
       IntercomFrameCheckMetaChannel},
      // A heartbeat's second byte means nothing.
      {"heartbeat naming channel 200",
       frame_of(IntercomChannelIdMax, {IntercomMetaFrameTypeHeartbeat, 200}, 2),
       IntercomFrameCheckAccepted},
  };
  for (const VerdictCase& c : cases) {
    EXPECT_EQ(intercom_frame_check(&c.frame), c.verdict) << c.what;
    // Integrity alone is the narrower question.
    const bool intact =
        c.verdict != IntercomFrameCheckSizeTooLarge && c.verdict != IntercomFrameCheckWrongCheck;
    EXPECT_EQ(intercom_frame_is_valid(&c.frame), intact) << c.what;
  }
}

}  // namespace
