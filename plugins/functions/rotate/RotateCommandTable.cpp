// The rotation module's command record, "FreeRotateCom": no menu
// entry, a plain command run by key with an argument object that has no stored form.

#include <cstring>

#include "FreeRotate.h"
#include "context/FunctionTable.h"
#include "context/ModuleIdentify.h"
#include "platform/Cp1251.h"

namespace rotatefx {

int FillModuleRecord(OV_MODULE_IDENTIFY* answer)
{
    return ov::FillFunctionModuleRecord(answer, "Rotate functions");
}

int FillCommandTable(int* out)
{
    return ov::WriteFunctionTable(out, 1, [](int, OV_FUNCTION_IDENTIFY& record) {
        std::strncpy(record.name, "FreeRotateCom", sizeof(record.name) - 1);
        ov::Utf8ToCp1251Field("Поворот изображения", record.caption, OV_FUNCTION_TEXT);
        record.behaviour = 0;
        record.state = OV_STATE_REST;
        record.flags = 0;
        record.execute = FreeRotateExecute;
        record.createArguments = NewFreeRotateArguments;
    });
}

}  // namespace rotatefx
