/*
 * Sends the device information report to the host on intercom channel SlInfo when the start-up
 * hook runs. quor_hal_info_get calls send_property once per property with a shared Sender, which
 * fills the one heap-allocated frame and transmits it, waiting as long as needed. The frame is
 * freed and the record closed only after the last property has gone out.
 */
#include <stdlib.h>
#include <wire/sl_info.h>

#include "intercom/intercom.h"
#include "quor/core/quor_check.h"
#include "quor/core/quor_log.h"
#include "quor/core/quor_record.h"
#include "quor/core/quor_status.h"
#include "quor_hal/quor_hal_info.h"
#include "sl_info/sl_info.h"

namespace {

constexpr const char* kTag = "SlInfo";

struct Sender {
  IntercomChannel* channel;
  SlInfoIntercomFrame* frame;  // on the heap: the hook's stack is small
};

void send_property(const char* key, const char* value, bool last, void* context) {
  auto* sender = static_cast<Sender*>(context);
  sl_info_frame_set(sender->frame, key, value, last);
  // A short transmit is a crash: every frame must go out whole.
  const size_t sent = intercom_tx(sender->channel, sender->frame, sizeof *sender->frame, QuorWaitForever);
  quor_check(sent == sizeof *sender->frame);
}

}  // namespace

extern "C" void sl_info_on_system_start(void) {
  auto* intercom = static_cast<Intercom*>(quor_record_open(INTERCOM_RECORD_NAME));
  // No receive callback: the host has nothing to tell this channel.
  Sender sender = {intercom_channel_open(intercom, IntercomChannelIdSlInfo, nullptr, nullptr),
                   static_cast<SlInfoIntercomFrame*>(malloc(sizeof(SlInfoIntercomFrame)))};
  QUOR_LOG_D(kTag, "Sending info ...");
  quor_hal_info_get(send_property, '_', &sender);
  QUOR_LOG_D(kTag, "Info sent");
  free(sender.frame);
  quor_record_close(INTERCOM_RECORD_NAME);
}
