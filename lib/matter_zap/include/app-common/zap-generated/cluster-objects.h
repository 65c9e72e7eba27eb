#pragma once
// The clusters' data types: enums, bitmaps, commands (Type to encode, DecodableType to decode)
// and responses. One header per cluster in cluster-objects/.
#include <app-common/zap-generated/cluster-objects/Groups.h>
#include <app-common/zap-generated/cluster-objects/Identify.h>
#include <app-common/zap-generated/cluster-objects/OnOff.h>
