// The meta channel: channel announcements and heartbeats.
#include <string.h>

#include "intercom_internal.h"
#include "quor/core/quor_check.h"
#include "quor/core/quor_log.h"

namespace {

constexpr const char kTag[] = "IntercomMeta";

}  // namespace

extern "C" {

void intercom_meta_send_frame(Intercom* intercom, IntercomMetaFrameType type, uint8_t channel_id) {
  IntercomMetaFrame meta;
  meta.type = static_cast<uint8_t>(type);
  meta.channel_ready.channel_id = channel_id;
  quor_check(intercom_tx_internal(intercom, IntercomChannelIdMax, &meta, sizeof(meta),
                                  QuorWaitForever) == sizeof(meta));
}

void intercom_meta_activate_channel(Intercom* intercom, IntercomChannelId id) {
  intercom_meta_send_frame(intercom, IntercomMetaFrameTypeChannelReady, static_cast<uint8_t>(id));
  QUOR_LOG_D(kTag, "THIS side ready: %s", intercom_channel_get_name(id));
}

void intercom_meta_send_heartbeat(Intercom* intercom) {
  intercom_meta_send_frame(intercom, IntercomMetaFrameTypeHeartbeat, 0);
}

void intercom_meta_process_frame(Intercom* intercom, const IntercomFrame* frame) {
  quor_check(intercom != nullptr);
  quor_check(frame != nullptr);
  // The receive thread passes only frames that intercom_frame_check accepted: a 2-byte meta
  // frame of a known type, announcing a channel that exists.
  quor_check(intercom_frame_check(frame) == IntercomFrameCheckAccepted &&
             frame->channel_id == IntercomChannelIdMax);
  IntercomMetaFrame meta;
  memcpy(&meta, frame->data, sizeof(meta));
  if (meta.type == IntercomMetaFrameTypeChannelReady) {
    const uint8_t id = meta.channel_ready.channel_id;
    intercom_channel_mark_as_ready(&intercom->channels[id]);
    QUOR_LOG_D(kTag, "OTHER side ready: %s",
               intercom_channel_get_name(static_cast<IntercomChannelId>(id)));
  }
  // A heartbeat asks for nothing.
}

}  // extern "C"
