// The two UART-style services: what the phone writes goes to the host, what the host sends goes
// to the phone. Nordic UART (6E400001-...) indicates, HM10 UART (0000FFE0-...) notifies.
#include "service/ble_service_config.h"

namespace {

constexpr Char_UUID_t nordic(uint8_t n) {
  return Char_UUID_t{.Char_UUID_128 = {0x6E, 0x40, 0x00, n, 0xB5, 0xA3, 0xF3, 0x93, 0xE0, 0xA9, 0xE5, 0x0E, 0x24,
                                       0xDC, 0xCA, 0x9E}};
}

// The Bluetooth base UUID with a 16-bit value: 0000xxxx-0000-1000-8000-00805F9B34FB.
constexpr Char_UUID_t base(uint16_t value) {
  return Char_UUID_t{.Char_UUID_128 = {0x00, 0x00, static_cast<uint8_t>(value >> 8), static_cast<uint8_t>(value),
                                       0x00, 0x00, 0x10, 0x00, 0x80, 0x00, 0x00, 0x80, 0x5F, 0x9B, 0x34, 0xFB}};
}

constexpr uint8_t kRead = BleCharPropertyRead;
constexpr uint8_t kWrite = BleCharPropertyWrite;

const BleCharacteristicDescriptor kNordicChars[] = {
    {BleNordicUartRx, nordic(0x02), 16, kWrite, BleUartValueSizeMax, 0, "Uart Rx"},
    {BleNordicUartTx, nordic(0x03), 16, kRead | BleCharPropertyIndicate, BleUartValueSizeMax, 0, "Uart Tx"},
    {BleNordicUartCnt, nordic(0x04), 16, kRead | kWrite, 4, 0, "Uart Cnt"},
};

const BleCharacteristicDescriptor kHm10Chars[] = {
    {BleHm10UartRx, base(0xFFE2), 16, kRead | kWrite, BleUartValueSizeMax, 0, "HM10 Rx"},
    {BleHm10UartTx, base(0xFFE1), 16, kRead | BleCharPropertyNotify, BleUartValueSizeMax, 0, "HM10 Tx"},
};

}  // namespace

bool ble_service_uart_init(void* context) { return context != nullptr; }

const BleServiceDescriptor ble_service_config_nordic_uart = {
    nordic(0x01), 16,    BleServiceIndexNordicUart, BleNordicUartCharCount, BleServiceInitMethodRemote,
    kNordicChars, "Nordic UART", ble_service_uart_init, nullptr,
};

const BleServiceDescriptor ble_service_config_hm10_uart = {
    base(0xFFE0), 16,  BleServiceIndexHm10Uart, BleHm10UartCharCount, BleServiceInitMethodRemote,
    kHm10Chars,   "HM10 UART", ble_service_uart_init, nullptr,
};
