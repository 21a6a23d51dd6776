#pragma once
// The records a function plug-in and the function registry exchange: the command record
// OV_FUNCTION_IDENTIFY, the parameter and message block OV_PARAM, the callbacks they carry and
// the numbers of the function messages.
//
// Both records hold pointers, so they keep their field order but not their 32-bit sizes: the
// pointer fields are pointer-sized, and the offsets below are checked at compile time.

#include <cstddef>
#include <cstdint>

class CKOR;
class CCmdUI;   // the menu and toolbar update object handed to enable and check callbacks
class Ckor_Arguments;

// The parameter and message block passed to the execute and on-message callbacks.
struct OV_PARAM {
    void* object;               // what the message or call concerns (document, main frame, ...)
    Ckor_Arguments* arguments;  // the command's argument object, or null
    uint32_t message;           // function message number; a run uses 2000011 or 2000016
    intptr_t wParam;            // message word 1 (may carry a pointer)
    intptr_t lParam;            // message word 2 (may carry a pointer)
    uint32_t commandId;         // the id of the command that receives the block
    void* dataBuffer;           // that command's data buffer
    int32_t callMode;           // 0 broadcast, 1 user command, 2 macro replay, 4 program call
};
static_assert(offsetof(OV_PARAM, object) == 0);
static_assert(offsetof(OV_PARAM, arguments) == sizeof(void*));
static_assert(offsetof(OV_PARAM, message) == 2 * sizeof(void*));
static_assert(offsetof(OV_PARAM, wParam) == 3 * sizeof(void*));
static_assert(offsetof(OV_PARAM, lParam) == 4 * sizeof(void*));
static_assert(offsetof(OV_PARAM, commandId) == 5 * sizeof(void*));
static_assert(offsetof(OV_PARAM, dataBuffer) == 6 * sizeof(void*));
static_assert(offsetof(OV_PARAM, callMode) == 7 * sizeof(void*));
static_assert(sizeof(OV_PARAM) == 8 * sizeof(void*));

// Call modes of OV_PARAM.
enum : int32_t {
    OV_CALL_BROADCAST = 0,
    OV_CALL_USER = 1,
    OV_CALL_MACRO = 2,
    OV_CALL_PROGRAM = 4,
};

using OV_ExecuteProc = bool (*)(CKOR* context, OV_PARAM* param);
using OV_EnableProc = bool (*)(CKOR* context, CCmdUI* update);
// 0 no mark, 1 mark, 2 undetermined.
using OV_CheckProc = int (*)(CKOR* context, CCmdUI* update);
using OV_MessageProc = void (*)(CKOR* context, OV_PARAM* param);
using OV_ArgumentsFactory = Ckor_Arguments* (*)(CKOR* context, int reserved);

constexpr size_t OV_FUNCTION_TEXT = 512;

// One command as a function plug-in describes it and as the registry returns it.
struct OV_FUNCTION_IDENTIFY {
    void* module;                          // plug-ins leave null; GetFunctionInfo gives the registering module
    char name[OV_FUNCTION_TEXT];           // the command's unique key
    char caption[OV_FUNCTION_TEXT];        // display name (menu text, tooltip)
    char menuPath[OV_FUNCTION_TEXT];       // levels separated by backslashes; empty: no menu entry
    char group[OV_FUNCTION_TEXT];          // toolbar the command's button goes on
    uint32_t bitmapId;                     // toolbar and menu image in the plug-in's module; 0 none
    uint32_t behaviour;                    // 0 command, 2 toggle, 6 interactive tool; bit 3 listens always
    uint32_t state;                        // bit 0 checked, bit 1 on, bit 2 the resting value
    uint32_t flags;                        // bit 2: the macro recorder stores every run
    uint32_t hotKeyModifiers;              // 1 Alt, 2 Ctrl, 4 Shift, 8 Win
    uint32_t hotKey;                       // virtual-key code; 0 none
    uint32_t threaded;                     // non-zero: may run on a worker thread
    OV_ExecuteProc execute;
    OV_EnableProc enable;
    OV_CheckProc checkMark;
    OV_MessageProc onMessage;
    OV_ArgumentsFactory createArguments;
    void* dataBuffer;                      // filled by the registry
    uint32_t dataBufferSize;               // bytes; 0 for none
    uint32_t commandId;                    // filled by the registry
    uint32_t reserved;                     // kept with the record and returned unchanged
    char settingsSection[OV_FUNCTION_TEXT];
};
static_assert(offsetof(OV_FUNCTION_IDENTIFY, module) == 0);
static_assert(offsetof(OV_FUNCTION_IDENTIFY, name) == sizeof(void*));
static_assert(offsetof(OV_FUNCTION_IDENTIFY, caption) == sizeof(void*) + 512);
static_assert(offsetof(OV_FUNCTION_IDENTIFY, menuPath) == sizeof(void*) + 1024);
static_assert(offsetof(OV_FUNCTION_IDENTIFY, group) == sizeof(void*) + 1536);
static_assert(offsetof(OV_FUNCTION_IDENTIFY, bitmapId) == sizeof(void*) + 2048);
static_assert(offsetof(OV_FUNCTION_IDENTIFY, behaviour) == sizeof(void*) + 2052);
static_assert(offsetof(OV_FUNCTION_IDENTIFY, state) == sizeof(void*) + 2056);
static_assert(offsetof(OV_FUNCTION_IDENTIFY, flags) == sizeof(void*) + 2060);
static_assert(offsetof(OV_FUNCTION_IDENTIFY, hotKeyModifiers) == sizeof(void*) + 2064);
static_assert(offsetof(OV_FUNCTION_IDENTIFY, hotKey) == sizeof(void*) + 2068);
static_assert(offsetof(OV_FUNCTION_IDENTIFY, threaded) == sizeof(void*) + 2072);
#if INTPTR_MAX == INT64_MAX
// 64-bit: the callbacks start on the next 8-byte boundary.
static_assert(offsetof(OV_FUNCTION_IDENTIFY, execute) == 2088);
static_assert(offsetof(OV_FUNCTION_IDENTIFY, enable) == 2096);
static_assert(offsetof(OV_FUNCTION_IDENTIFY, checkMark) == 2104);
static_assert(offsetof(OV_FUNCTION_IDENTIFY, onMessage) == 2112);
static_assert(offsetof(OV_FUNCTION_IDENTIFY, createArguments) == 2120);
static_assert(offsetof(OV_FUNCTION_IDENTIFY, dataBuffer) == 2128);
static_assert(offsetof(OV_FUNCTION_IDENTIFY, dataBufferSize) == 2136);
static_assert(offsetof(OV_FUNCTION_IDENTIFY, commandId) == 2140);
static_assert(offsetof(OV_FUNCTION_IDENTIFY, reserved) == 2144);
static_assert(offsetof(OV_FUNCTION_IDENTIFY, settingsSection) == 2148);
static_assert(sizeof(OV_FUNCTION_IDENTIFY) == 2664);
#else
static_assert(offsetof(OV_FUNCTION_IDENTIFY, commandId) == 2108);
static_assert(sizeof(OV_FUNCTION_IDENTIFY) == 2628);
#endif

// Behaviour values and bits.
enum : uint32_t {
    OV_BEHAVIOUR_COMMAND = 0,
    OV_BEHAVIOUR_TOGGLE = 2,     // bit 1
    OV_BEHAVIOUR_TOOL = 6,       // an exclusive interactive tool
    OV_BEHAVIOUR_LISTENS = 8,    // bit 3: receives function messages whether on or not
};

// State bits.
enum : uint32_t {
    OV_STATE_CHECKED = 1,
    OV_STATE_ON = 2,
    OV_STATE_REST = 4,
};

// Flag bits.
enum : uint32_t {
    OV_FLAG_RECORD_MACRO = 4,
};

// The buffer a function plug-in fills in OV_IdentifyFunction: a count, then the records.
constexpr int OV_MAX_PLUGIN_FUNCTIONS = 256;
constexpr size_t OV_IDENTIFY_FUNCTION_BUFFER = 4 + OV_MAX_PLUGIN_FUNCTIONS * sizeof(OV_FUNCTION_IDENTIFY);

extern "C" {
typedef int (*OV_IdentifyFunctionProc)(CKOR* context, void* buffer);
}

// Function messages shared by the whole system.
enum : uint32_t {
    FNMSG_EXECUTE = 2000011,
    FNMSG_LOAD_STATE = 2000012,
    FNMSG_APP_CLOSING = 2000015,
    FNMSG_TOOL_DEACTIVATE = 2000016,
    FNMSG_SETTINGS_RESET = 2000017,
    FNMSG_LAYOUT_LOADED = 2000018,
    FNMSG_LAYOUT_SAVING = 2000019,
    FNMSG_BEFORE_EXECUTE = 2000020,
    FNMSG_DOCUMENT_NEW = 2001001,
    FNMSG_VIEW_TOOL_DONE = 2001002,
    FNMSG_VIEW_SCROLLED = 2001002,
    FNMSG_LAYER_CHANGED = 2001003,
    FNMSG_DOCUMENT_MODIFIED = 2001004,
    FNMSG_ZOOM_CHANGED = 2001005,
    FNMSG_LAYER_ADDED = 2001006,
    FNMSG_LAYER_INSERTED = 2001007,
    FNMSG_LAYER_REMOVED = 2001008,
    FNMSG_LAYERS_REMOVED = 2001009,
    FNMSG_LAYER_EDIT = 2001010,
    FNMSG_LAYER_EDIT_FLAGS = 2001011,
    FNMSG_LAYER_VISIBILITY = 2001012,
    FNMSG_LAYER_HIDDEN = 2001013,
    FNMSG_LAYER_MOVED = 2001014,
    FNMSG_LAYER_MOVED_DOWN = 2001015,
    FNMSG_LAYER_MOVED_TO = 2001016,
    FNMSG_LAYER_PROPERTY = 2001017,
    FNMSG_LAYERS_PANEL = 2001018,
    // 2001019 and 2001020 (an attribute value enabled, disabled) are declared with the
    // attribute collections that send them.
    FNMSG_HISTORY_CHANGED = 2001030,
    FNMSG_DOCUMENT_CREATED = 2001040,
    FNMSG_DOCUMENT_MADE = 2001041,
    FNMSG_DOCUMENT_OPENED = 2001042,
    FNMSG_DOCUMENT_SHOWN = 2001043,
    FNMSG_DOCUMENT_DESTROYED = 2001044,
    FNMSG_LAYER_REPLACED = 2001050,
    FNMSG_MENU_POPUP = 2001060,
    FNMSG_DOCUMENT_LOCKED = 2001070,
    FNMSG_DOCUMENT_UNLOCKED = 2001071,
    FNMSG_MACRO_STATE = 2001090,
    FNMSG_MACRO_RECORD_STARTED = 2001090,
    FNMSG_MACRO_RECORD_STOPPED = 2001091,
    FNMSG_MACRO_RECORDED = 2001092,
    FNMSG_MACRO_PLAYED = 2001093,
    FNMSG_CURSOR_TRACK = 2001101,
    FNMSG_CURSOR_TRACK_MOVE = 2001102,
    FNMSG_CURSOR_TRACK_END = 2001103,
    FNMSG_OBJECT_ACTIVE_MODE = 2001503,
    FNMSG_COLOR_CHANGED = 2002000,
};
