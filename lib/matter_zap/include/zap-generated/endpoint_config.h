#pragma once
// The node's fixed endpoints as generated for the data model engine: endpoint 0 (root node) and
// endpoint 1 (On/Off light), their clusters and attribute tables (endpoint_config.cpp).
#include <app/util/attribute-storage.h>

#include <cstddef>
#include <cstdint>

constexpr uint16_t kGeneratedFixedEndpointCount = 2;
// One data version per cluster instance.
constexpr uint16_t kGeneratedClusterInstanceCount = 12;
// Room of the RAM attribute table; the tables are checked against it when compiled.
constexpr uint16_t kGeneratedAttributeTableSize = 256;

extern const EmberAfFixedEndpoint kGeneratedFixedEndpoints[kGeneratedFixedEndpointCount];
