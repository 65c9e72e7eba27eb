#pragma once
// The node's onboarding codes from the commissionable data provider (discriminator, passcode)
// and the device instance provider (vendor, product): the QR-code text ("MT:...") and the
// 11-digit manual pairing code, each NUL-terminated in the caller's buffer, which is shrunk to
// the text's length.
#include <lib/core/CHIPError.h>
#include <lib/support/Span.h>
#include <setup_payload/SetupPayload.h>

namespace chip {

CHIP_ERROR GetPayloadContents(PayloadContents& payload, RendezvousInformationFlags rendezvousFlags);
CHIP_ERROR GetQRCode(MutableCharSpan& aQRCode, RendezvousInformationFlags aRendezvousFlags);
CHIP_ERROR GetManualPairingCode(MutableCharSpan& aManualPairingCode,
                                RendezvousInformationFlags aRendezvousFlags = RendezvousInformationFlag::kNone);

}  // namespace chip
