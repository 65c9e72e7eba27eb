// The onboarding codes of the commissionable data: what the host shows a person.
#include <string.h>

#include "app/server/OnboardingCodesUtil.h"
#include "matter_internal.h"

void matter_pairing_codes(char* qr_code, size_t qr_size, char* manual_code, size_t manual_size) {
  const chip::RendezvousInformationFlags on_network(chip::RendezvousInformationFlag::kOnNetwork);
  chip::MutableCharSpan qr(qr_code, qr_size);
  // On failure the buffer is zero-filled, so the caller gets an empty string rather than a partial
  // code.
  if (chip::GetQRCode(qr, on_network) != CHIP_NO_ERROR) memset(qr_code, 0, qr_size);
  chip::MutableCharSpan manual(manual_code, manual_size);
  if (chip::GetManualPairingCode(manual, on_network) != CHIP_NO_ERROR) memset(manual_code, 0, manual_size);
}

// Example: the 11 digits 12345678901 become 1234-567-8901. 21 digits take groups of 4,3,4,3,4,3
// and five hyphens, which makes 26 characters plus the terminator, hence the 27-byte minimum.
extern "C" void matter_hyphenate_manual_code(char* buffer, size_t buf_size) {
  if (buffer == nullptr || buf_size < MatterManualCodeSize) return;
  const size_t length = strnlen(buffer, buf_size);
  if (length != 11 && length != 21) return;
  // The digits are read from a copy because hyphens written in place would overwrite input not yet
  // read.
  char digits[MatterManualCodeSize] = {};
  memcpy(digits, buffer, length);
  size_t out = 0;
  size_t group = 0;
  size_t in_group = 0;
  for (size_t i = 0; i < length; ++i) {
    const size_t group_size = group % 2 == 0 ? 4 : 3;
    // A hyphen is written only before a further digit, so none trails the code.
    if (in_group == group_size) {
      buffer[out++] = '-';
      ++group;
      in_group = 0;
    }
    buffer[out++] = digits[i];
    ++in_group;
  }
  buffer[out] = '\0';
}
