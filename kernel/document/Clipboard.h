#pragma once
// The program's clipboard object as the kernel and the plug-ins read it: the record that a copy
// of layer content fills (OV_CLIPBOART_OBJECT) and the facade that reaches it
// (Ckor_Clipboard). The program's clipboard object derives from the facade; the main frame
// hands it out (Ckor_MainFrame::GetClipboard).
//
// Readers of the program's own format follow one order: IsClipboardData; GetClipboardOVId
// equal to GetClipboardFormat; OpenClipboardOject; GetClipboardOVObject; read the record and
// its store; CloseClipboardOject.

#include <cstddef>
#include <cstdint>

class Ckor_VirtualMem;

// What a copy of layer content holds. The record never leaves this process: the system
// clipboard carries only a token that names it.
struct OV_CLIPBOART_OBJECT {
    int kind;                 // -1 empty; else the class id of the copied layer object
    int64_t count;            // 1 for a raster area; else the number of items
    Ckor_VirtualMem* store;   // owned; the content from offset 0
};
static_assert(offsetof(OV_CLIPBOART_OBJECT, kind) == 0);
static_assert(offsetof(OV_CLIPBOART_OBJECT, count) == 8);
static_assert(offsetof(OV_CLIPBOART_OBJECT, store) == 16);
static_assert(sizeof(OV_CLIPBOART_OBJECT) == 24);

// Kinds of the record: the class ids of the layer objects.
enum : int {
    OV_CLIPBOARD_EMPTY = -1,
    OV_CLIPBOARD_RASTER = 123,
    OV_CLIPBOARD_SELECT = 127,
    OV_CLIPBOARD_VECTOR = 129,
    OV_CLIPBOARD_TEXT = 131,
    OV_CLIPBOARD_GCP = 134,
};

// The standard clipboard formats this program reads or places.
enum : int {
    OV_CF_TEXT = 1,
    OV_CF_BITMAP = 2,
    OV_CF_TIFF = 6,
    OV_CF_OEMTEXT = 7,
    OV_CF_DIB = 8,
    OV_CF_UNICODETEXT = 13,
};

class Ckor_Clipboard {
public:
    Ckor_Clipboard() = default;
    virtual ~Ckor_Clipboard() = default;
    Ckor_Clipboard(const Ckor_Clipboard&) = delete;
    Ckor_Clipboard& operator=(const Ckor_Clipboard&) = delete;

    // 1 when the clipboard holds a format this program accepts.
    virtual int IsClipboardData() = 0;
    // The preferred accepted format on the clipboard; -1 when none.
    virtual int GetClipboardFormat() = 0;
    // The id of the program's own format.
    virtual int GetClipboardOVId() = 0;
    virtual int OpenClipboardOject() = 0;
    // This program's record while the clipboard holds this process's own entry; else null.
    virtual OV_CLIPBOART_OBJECT* GetClipboardOVObject() = 0;
    virtual void CloseClipboardOject() = 0;
};
