#pragma once
// The command images: one shared list of pictures of the program's toolbars and menus, and the
// binding of a command id to a picture of it. Menu entries and toolbar buttons of a command
// show its picture. User-interface thread only.

#include <QIcon>
#include <QImage>

#include <cstdint>

namespace ov {

class ResourceModule;

// The picture `bitmapId` of a module's resources with its silver (192, 192, 192) replaced by the
// button face colour (in the colour table of a palette picture, else in every pixel), stretched
// to width × height when a non-zero size differs (0 keeps that dimension). Null when the module
// has no such picture.
QImage LoadResourceBitmap(const ResourceModule* module, uint32_t bitmapId, long width, long height);

class CommandImages {
public:
    // Empties the list and forgets every binding.
    static void Clear();
    // Appends a picture; its index, or -1 for a null picture.
    static int Add(const QImage& image);
    static int Count();
    // Binds a picture of the list to a command.
    static void Bind(uint32_t commandId, int index);
    // Forgets the command's binding (the picture stays in the list).
    static void Unbind(uint32_t commandId);
    // The index bound to a command, -1 when none.
    static int IndexOf(uint32_t commandId);
    // The command's picture as an icon; a null icon when none is bound.
    static QIcon Icon(uint32_t commandId);
    // Adds the module's picture at 20 × 20 and, for a command id other than -1 (as unsigned),
    // binds it. Nothing happens when the module has no such picture. The picture is decoded
    // when first drawn, with the button face colour of this call.
    static void SetCmdImage(uint32_t commandId, const ResourceModule* module, uint32_t bitmapId);
};

}  // namespace ov
