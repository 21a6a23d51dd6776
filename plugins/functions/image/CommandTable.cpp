/*
 * Describes the plug-in's raster commands to the host as one static table and writes it out as
 * fixed-layout records. FillCommandTable walks kCommands by index, loading texts by id from the
 * plug-in's strings and copying numbers and callbacks unchanged. The pixel type commands share two
 * templates, so each row gets its own plain function pointer with the type built in.
 */
#include "CommandTable.h"

#include <cstring>

#include "context/FunctionTable.h"
#include "ImageInfoSheet.h"
#include "ImagePositionTool.h"
#include "ImageSizeArguments.h"
#include "ImageSizeDialog.h"
#include "ImageStrings.h"
#include "PixelTypeConversion.h"
#include "ScaleTurnTool.h"
#include "ToolRecords.h"
#include "context/FunctionRecords.h"
#include "context/ModuleIdentify.h"
#include "platform/Cp1251.h"
#include "platform/StringTable.h"

namespace {

// The callback signature has no room for a pixel type, so it travels as a template argument:
// SetTypeExecute<3> passes 3 on.
template <int Type>
bool SetTypeExecute(CKOR* context, OV_PARAM* param)
{
    return imagefx::SetPixelTypeExecute(context, param, Type);
}

template <int Type>
int TypeCheck(CKOR* context, CCmdUI*)
{
    // No exception leaves this callback; a failure reads as "not checked".
    try {
        return imagefx::GetPixelTypeCheck(context, Type);
    } catch (...) {
        return 0;
    }
}

// One command as written in the source. The fields are filled by position, so a new one belongs at
// the end with a default, as message has, or all rows must change.
struct CommandRow {
    const char* key;
    // Resource ids of the texts; 0 means no text, and the record's field stays empty.
    int caption;
    int menu;
    int group;
    uint32_t bitmap;
    uint32_t behaviour;
    uint32_t flags;
    OV_ExecuteProc execute;
    OV_EnableProc enable;
    OV_CheckProc check;
    OV_ArgumentsFactory factory;
    // Size of the command's data record, given for the tools that carry one and 0 for the rest.
    uint32_t buffer;
    OV_MessageProc message = nullptr;
};

using imagefx::CanSetPixelType;

// The row order is the order of the written records. The compound row checks with type -1, outside
// the 1 to 10 used by the plain types.
const CommandRow kCommands[] = {
    {"SetPixelTypeUCHAR", IDS_IMG_UCHAR, IDS_IMG_UCHAR_MENU, 0, 0, 6, 5, SetTypeExecute<1>, CanSetPixelType, TypeCheck<1>, nullptr, 0},
    {"SetPixelTypeCHAR", IDS_IMG_CHAR, IDS_IMG_CHAR_MENU, 0, 0, 6, 5, SetTypeExecute<2>, CanSetPixelType, TypeCheck<2>, nullptr, 0},
    {"SetPixelTypeUSHORT", IDS_IMG_USHORT, IDS_IMG_USHORT_MENU, 0, 0, 6, 5, SetTypeExecute<3>, CanSetPixelType, TypeCheck<3>, nullptr, 0},
    {"SetPixelTypeSHORT", IDS_IMG_SHORT, IDS_IMG_SHORT_MENU, 0, 0, 6, 5, SetTypeExecute<4>, CanSetPixelType, TypeCheck<4>, nullptr, 0},
    {"SetPixelTypeULONG", IDS_IMG_ULONG, IDS_IMG_ULONG_MENU, 0, 0, 6, 5, SetTypeExecute<5>, CanSetPixelType, TypeCheck<5>, nullptr, 0},
    {"SetPixelTypeLONG", IDS_IMG_LONG, IDS_IMG_LONG_MENU, 0, 0, 6, 5, SetTypeExecute<6>, CanSetPixelType, TypeCheck<6>, nullptr, 0},
    {"SetPixelTypeFLOAT", IDS_IMG_FLOAT, IDS_IMG_FLOAT_MENU, 0, 0, 6, 5, SetTypeExecute<7>, CanSetPixelType, TypeCheck<7>, nullptr, 0},
    {"SetPixelTypeDOUBLE", IDS_IMG_DOUBLE, IDS_IMG_DOUBLE_MENU, 0, 0, 6, 5, SetTypeExecute<8>, CanSetPixelType, TypeCheck<8>, nullptr, 0},
    {"SetPixelTypeFLOATCOMPLEX", IDS_IMG_CFLOAT, IDS_IMG_CFLOAT_MENU, 0, 0, 6, 5, SetTypeExecute<9>, CanSetPixelType, TypeCheck<9>, nullptr, 0},
    {"SetPixelTypeDOUBLECOMPLEX", IDS_IMG_CDOUBLE, IDS_IMG_CDOUBLE_MENU, 0, 0, 6, 5, SetTypeExecute<10>, CanSetPixelType, TypeCheck<10>, nullptr, 0},
    {"SetPixelTypeCompound", IDS_IMG_COMPOUND, IDS_IMG_COMPOUND_MENU, 0, 0, 6, 5, imagefx::SetPixelTypeCompoundExecute, CanSetPixelType, TypeCheck<-1>, nullptr, 0},
    {"ImageSize", IDS_IMG_SIZE, IDS_IMG_SIZE_MENU, 0, 3008, 0, 5, imagefx::ImageSizeExecute, imagefx::ImageSizeEnable, nullptr, imagefx::NewImageSizeArguments, 0},
    {"SetPixelType", IDS_IMG_SET_PIXEL_TYPE, 0, 0, 0, 0, 2, imagefx::SetPixelTypeProgramCall, nullptr, nullptr, nullptr, 0},
    {"ImageInfo", IDS_IMG_INFO, IDS_IMG_INFO_MENU, IDS_IMG_GROUP, 1331, 0, 2, imagefx::ImageInfoExecute, imagefx::ImageInfoEnable, nullptr, nullptr, 0},
    {"ScaleTurn", IDS_IMG_SCALE_TURN, IDS_IMG_SCALE_TURN_MENU, 0, 3011, 6, 1, imagefx::ScaleTurnExecute, imagefx::ScaleTurnEnable, nullptr, nullptr, sizeof(SCALETURN_DATA), imagefx::ScaleTurnMessage},
    {"ImagePosition", IDS_IMG_POSITION, IDS_IMG_POSITION_MENU, IDS_IMG_GROUP, 3009, 6, 1, imagefx::ImagePositionExecute, imagefx::ImagePositionEnable, nullptr, nullptr, sizeof(IMAGEPOSITION_DATA), imagefx::ImagePositionMessage},
};
// The writer is told kImageCommandCount, not the table size. A row added or removed without
// changing the constant stops the build instead of reading past the table or losing a command.
static_assert(sizeof(kCommands) / sizeof(kCommands[0]) == imagefx::kImageCommandCount);

void CopyText(char* field, int id)
{
    // The strings are UTF-8 while the record holds CP1251, so each text is converted into its
    // field, limited to OV_FUNCTION_TEXT.
    if (id)
        ov::Utf8ToCp1251Field(ov::LoadResourceString(id), field, OV_FUNCTION_TEXT);
}

}  // namespace

namespace imagefx {

int FillModuleRecord(OV_MODULE_IDENTIFY* answer)
{
    return ov::FillFunctionModuleRecord(answer, "Raster functions");
}

int FillCommandTable(int* out)
{
    if (!out)
        return 0;
    // Must stay open during the whole writing: CopyText loads texts inside the callback below and
    // names no string table itself.
    ov::ResourceModuleScope scope(&Strings());
    return ov::WriteFunctionTable(out, kImageCommandCount, [&](int i, OV_FUNCTION_IDENTIFY& record) {
        const CommandRow& row = kCommands[i];
        // Leaves the last byte alone; as the record is zeroed beforehand, a key too long for the
        // field is cut and still ends in a zero. Keys are plain ASCII and need no conversion.
        std::strncpy(record.name, row.key, sizeof(record.name) - 1);
        CopyText(record.caption, row.caption);
        CopyText(record.menuPath, row.menu);
        CopyText(record.group, row.group);
        record.bitmapId = row.bitmap;
        record.behaviour = row.behaviour;
        // Every command starts in the same state, which is why the rows have no field for it.
        record.state = OV_STATE_REST;
        record.flags = row.flags;
        record.execute = row.execute;
        record.enable = row.enable;
        record.checkMark = row.check;
        record.createArguments = row.factory;
        record.onMessage = row.message;
        record.dataBufferSize = row.buffer;
    });
}

}  // namespace imagefx
