/*
 * Fixed start-up settings for the network processor: a Wi-Fi client with BLE co-existence and the
 * client's rejoin rules, exported with C linkage.
 */
#include "wifi_config/wifi_config.h"

extern "C" {

const sl_wifi_device_configuration_t wifi_config_client = {
    .boot_option = 0x31,
    .mac_address = nullptr,
    .band = SL_WIFI_BAND_2_4GHZ,
    .region_code = SL_WIFI_REGION_WORLD_DOMAIN,
    .oper_mode = SL_SI91X_CLIENT_MODE,
    .coex_mode = SL_SI91X_WLAN_BLE_MODE,
    .feature_bit_map = 0x37,
    .tcp_ip_feature_bit_map = 0x80000001,
    .custom_feature_bit_map = 0x81000400,
    .ext_custom_feature_bit_map = 0xA0402000,
    .bt_feature_bit_map = 0xC0000000,
    .ext_tcp_ip_feature_bit_map = 0x80000000,
    .ble_feature_bit_map = 0xE81E1A50,
    .ble_ext_feature_bit_map = 0x4C02,
    .config_feature_bit_map = 0x1,
    .tx_ratio_in_buffer_pool = 1,
    .rx_ratio_in_buffer_pool = 1,
    .global_ratio_in_buffer_pool = 1,
    .efuse_data_type = 0,
    .nwp_fw_image_number = 0,
};

// max_retry_attempts is set to the largest 32-bit value. The scan interval is in seconds, as the
// header's "every 5 s" states.
const sl_wifi_advanced_client_configuration_t wifi_config_advanced_client = {
    .max_retry_attempts = 0xFFFFFFFFu,
    .scan_interval = 5,
    .beacon_missed_count = 40,
    .first_time_retry_enable = 0,
};

}  // extern "C"
