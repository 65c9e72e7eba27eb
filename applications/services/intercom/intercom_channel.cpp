// Channels: a service's lane on the link, its readiness and its receive callback.
#include "intercom_internal.h"
#include "quor/core/quor_check.h"
#include "quor/core/quor_kernel.h"
#include "quor/core/quor_log.h"
#include "toolbox/warning_limit.h"

namespace {

constexpr const char kTag[] = "IntercomChannel";

// The id is the channel's index in its owner's channels array, the same index
// intercom_channel_open used to hand it out; a pointer to channels[3] gives 3.
uint8_t channel_id_of(const IntercomChannel* channel) {
  return static_cast<uint8_t>(channel - channel->owner->channels);
}

// Ticks left of `timeout` counted from `start`; QuorWaitForever stays unbounded.
QuorWait time_left(uint32_t start, QuorWait timeout) {
  if (timeout == QuorWaitForever) return QuorWaitForever;
  // The unsigned subtraction still gives the right elapsed count when the tick counter wraps. With
  // start 100 and timeout 50, tick 130 leaves 20 ticks and tick 160 leaves 0.
  const uint32_t elapsed = quor_get_tick() - start;
  return elapsed >= timeout ? 0 : timeout - elapsed;
}

}  // namespace

extern "C" {

const char* intercom_channel_get_name(IntercomChannelId id) {
  quor_assert(static_cast<uint32_t>(id) < IntercomChannelIdMax);
  return intercom_channel_name(static_cast<uint8_t>(id));
}

// Sets the owner, which channel_id_of and intercom_tx rely on, and the event flag that later
// carries the channel's readiness.
void intercom_channel_init(IntercomChannel* channel, Intercom* owner) {
  quor_assert(channel != nullptr);
  quor_assert(owner != nullptr);
  channel->owner = owner;
  channel->flags = quor_event_flag_alloc();
}

IntercomChannel* intercom_channel_open(Intercom* intercom, IntercomChannelId id,
                                       IntercomRxCallback callback, void* context) {
  quor_check(intercom != nullptr);
  quor_check(static_cast<uint32_t>(id) < IntercomChannelIdMax);
  IntercomChannel* channel = &intercom->channels[id];
  // Callback first, announcement second: a reply to the announcement already finds it.
  intercom_channel_set_callback(channel, callback, context);
  intercom_meta_activate_channel(intercom, id);
  return channel;
}

size_t intercom_tx(IntercomChannel* channel, const void* data, size_t size, uint32_t timeout_ms) {
  quor_check(channel != nullptr);
  quor_check(data != nullptr);
  quor_check(size > 0);
  const QuorWait timeout = quor_ms_to_ticks(timeout_ms);
  const uint32_t start = quor_get_tick();
  // One deadline covers both this wait and every frame below, so the caller never waits longer
  // than timeout_ms in all.
  if (!intercom_channel_wait_until_ready(channel, timeout)) return 0;

  const auto* bytes = static_cast<const uint8_t*>(data);
  size_t sent = 0;
  // Each pass hands over at most one frame's worth and gets only the ticks still left. A 0 (the
  // transmit token not obtained in time) ends the loop with the partial count; 2500 bytes would go
  // as 1019, 1019 and 462.
  while (sent < size) {
    const size_t placed = intercom_tx_internal(channel->owner, channel_id_of(channel), bytes + sent,
                                               size - sent, time_left(start, timeout));
    if (placed == 0) break;
    sent += placed;
  }
  return sent;
}

bool intercom_channel_wait_until_ready(IntercomChannel* channel, QuorWait timeout) {
  quor_check(channel != nullptr);
  // QuorFlagNoClear leaves Ready set, so every wait after the other side opened the channel
  // returns at once; a timeout of 0 makes this a non-blocking test, as send_to_host uses it.
  const uint32_t result = quor_event_flag_wait(channel->flags, IntercomChannelFlagReady,
                                               QuorFlagWaitAny | QuorFlagNoClear, timeout);
  // A timeout or resource error just means not ready; any other error stops the device.
  if (result == QuorFlagErrorTimeout || result == QuorFlagErrorResource) return false;
  quor_check((result & QuorFlagError) == 0);
  return (result & IntercomChannelFlagReady) != 0;
}

void intercom_channel_mark_as_ready(IntercomChannel* channel) {
  quor_check(channel != nullptr);
  quor_check(quor_event_flag_set(channel->flags, IntercomChannelFlagReady) ==
             IntercomChannelFlagReady);
}

void intercom_channel_set_callback(IntercomChannel* channel, IntercomRxCallback callback,
                                   void* context) {
  quor_check(channel != nullptr);
  // The receive thread must never see the new callback with the old context.
  QUOR_CRITICAL_ENTER();
  channel->rx_callback = callback;
  channel->rx_callback_context = context;
  QUOR_CRITICAL_EXIT();
}

void intercom_channel_call_callback(IntercomChannel* channel, const IntercomFrame* frame) {
  quor_check(channel != nullptr);
  quor_check(frame != nullptr);
  // Callback and context are read together so they always match, and the callback itself then runs
  // outside the critical section.
  QUOR_CRITICAL_ENTER();
  const IntercomRxCallback callback = channel->rx_callback;
  void* const context = channel->rx_callback_context;
  QUOR_CRITICAL_EXIT();
  if (callback == nullptr) {
    // Only the receive thread gets here.
    static WarningLimit limit;
    uint32_t left_out = 0;
    // Between allowed warnings, left_out counts the ones held back, so that number is reported
    // first.
    if (warning_limit_allow(&limit, &left_out)) {
      if (left_out > 0) QUOR_LOG_W(kTag, "%lu more messages dropped", static_cast<unsigned long>(left_out));
      QUOR_LOG_W(kTag, "Receive callback is NOT set, but other side is sending data");
    }
    return;
  }
  callback(frame->data, frame->data_size, context);
}

}  // extern "C"
