#pragma once
// The identification handshake between the program and a plug-in module.

#include <cstdint>

class CKOR;

// A plug-in's answer to OV_Identify. Holds no pointers, so it is 140 bytes on every platform.
struct OV_MODULE_IDENTIFY {
    int32_t code;      // 101 marks a plug-in of this system
    int32_t version;   // 400 in every delivered plug-in; not read by the host
    int32_t kind;      // 1000 format plug-in, 1001 function plug-in
    char name[128];    // descriptive name, zero-terminated; not read by the host
};
static_assert(sizeof(OV_MODULE_IDENTIFY) == 140);

constexpr int32_t OV_IDENTIFY_CODE = 101;
constexpr int32_t OV_PLUGIN_VERSION = 400;
constexpr int32_t OV_PLUGIN_KIND_FORMAT = 1000;
constexpr int32_t OV_PLUGIN_KIND_FUNCTION = 1001;

extern "C" {
typedef int (*OV_IdentifyProc)(CKOR* context, OV_MODULE_IDENTIFY* answer);
}

// Plug-in entry points are plain C symbols that stay visible although plug-ins hide the rest.
#define OV_PLUGIN_EXPORT extern "C" __attribute__((visibility("default")))
