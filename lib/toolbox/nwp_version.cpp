/*
 * Formats a network processor version as text with one printf into the caller's string.
 */
#include "toolbox/nwp_version.h"

#include "quor/core/quor_check.h"

extern "C" void sl_rps_format_nwp_version(QuorString* string, const SlRpsNwpVersion* data) {
  quor_check(string != nullptr);
  quor_check(data != nullptr);
  // Fields print in text order, not struct order: security comes before patch, and customer id
  // before build. The ids use %x without padding, so chip 0x0b and ROM 0x0a read "ba".
  quor_string_printf(string, "%x%x.%u.%u.%u.%u.%u.%u", static_cast<unsigned>(data->chip_id),
                     static_cast<unsigned>(data->rom_id), static_cast<unsigned>(data->major),
                     static_cast<unsigned>(data->minor), static_cast<unsigned>(data->security),
                     static_cast<unsigned>(data->patch), static_cast<unsigned>(data->customer_id),
                     static_cast<unsigned>(data->build));
}
