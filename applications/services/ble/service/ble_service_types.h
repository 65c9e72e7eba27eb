// The GATT model's static descriptions: services and characteristics as the firmware's tables
// give them (ble_service_config).
#pragma once

#include <stdbool.h>
#include <stdint.h>
#include <wire/ble.h>

#ifdef __cplusplus
extern "C" {
#endif

enum {
  BleCharPropertyRead = 0x02,
  BleCharPropertyWrite = 0x08,
  BleCharPropertyNotify = 0x10,
  BleCharPropertyIndicate = 0x20,
};

// A 16-bit UUID little-endian in the first two bytes, or a 128-bit UUID most significant byte
// first, as it is written.
typedef union {
  uint16_t Char_UUID_16;
  uint8_t Char_UUID_128[16];
} Char_UUID_t;

typedef struct {
  uint16_t intercom_index;  // the characteristic's index within its service on the wire
  Char_UUID_t uuid;
  uint8_t uuid_size;  // 2 or 16
  uint8_t char_properties;
  uint8_t initial_data_size;  // 0: the first value creates the buffer
  uint8_t security_permissions;
  const char* name;
} BleCharacteristicDescriptor;

typedef enum {
  BleServiceInitMethodLocal = 0,
  BleServiceInitMethodRemote = 1,
} BleServiceInitMethod;

typedef bool (*BleServiceInit)(void* context);
typedef bool (*BleServiceRun)(void* context);

typedef struct {
  Char_UUID_t uuid;
  uint8_t uuid_size;
  BleServiceIndex index;
  uint8_t char_count;
  BleServiceInitMethod init_method;
  const BleCharacteristicDescriptor* char_descriptors;
  const char* name;
  BleServiceInit init;
  BleServiceRun run;
} BleServiceDescriptor;

typedef struct BleServiceObject BleServiceObject;
typedef struct BleCharacteristicObject BleCharacteristicObject;

#ifdef __cplusplus
}
#endif
