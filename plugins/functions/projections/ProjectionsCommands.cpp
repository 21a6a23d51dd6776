/*
 * Describes two commands to the host and runs them: a modal coordinate-system manager and a geo
 * calculator dialog. FillCommandTable publishes each command's execute callback and buffer size;
 * at run time the callback passes its own address to GetCommandDataBuffer to find that buffer
 * again. A chosen system travels back to the manager's caller through an argument object such as
 * Carg_PROJECTION_DATA, which keeps its own clone.
 */
#include "ProjectionsCommands.h"

#include <cstring>
#include <memory>

#include "GeoCalculator.h"
#include "ManagerProjections.h"
#include "ProjectionsStrings.h"
#include "context/FunctionTable.h"
#include "context/Functions.h"
#include "context/Kor.h"
#include "context/MainApp.h"
#include "geo/GeoRecords.h"
#include "platform/Cp1251.h"
#include "platform/StringTable.h"

namespace projections {

namespace {

void CopyProjectionsText(char* field, int id)
{
    ov::Utf8ToCp1251Field(ov::LoadResourceString(id), field, OV_FUNCTION_TEXT);
}

}  // namespace

Carg_PROJECTION_DATA::~Carg_PROJECTION_DATA()
{
    delete m_projection;
}

void Carg_PROJECTION_DATA::SetProjection(CGeoProjection* projection)
{
    // Cloned before the old one goes, in case the caller hands back the projection held.
    CGeoProjection* clone = projection ? projection->Clone() : nullptr;
    delete m_projection;
    m_projection = clone;
}

Ckor_Arguments* CreateProjectionArguments(CKOR*, int)
{
    return new Carg_PROJECTION_DATA;
}

int FillModuleRecord(OV_MODULE_IDENTIFY* answer)
{
    return ov::FillFunctionModuleRecord(answer, "Projection functions");
}

int FillCommandTable(int* out)
{
    if (!out)
        return 0;
    // CopyProjectionsText names no module when it loads a text, so this plug-in's table has to be
    // current while the records are filled.
    ov::ResourceModuleScope scope(&Strings());
    // Index 0 is the manager and anything else the calculator, so a third record needs more than a
    // larger count: index 2 would repeat the calculator. The buffer sizes asked for are 4 and 64
    // bytes.
    return ov::WriteFunctionTable(out, 2, [](int i, OV_FUNCTION_IDENTIFY& record) {
        const bool manager = i == 0;
        ov::Utf8ToCp1251Field(manager ? kManagerKey : kCalculatorKey, record.name, sizeof(record.name));
        CopyProjectionsText(record.caption, manager ? IDS_PRJ_MANAGER_CAPTION : IDS_PRJ_CALCULATOR_CAPTION);
        CopyProjectionsText(record.menuPath, manager ? IDS_PRJ_MANAGER_MENU : IDS_PRJ_CALCULATOR_MENU);
        CopyProjectionsText(record.group, IDS_PRJ_GROUP);
        record.bitmapId = manager ? 7005 : 7004;
        record.behaviour = OV_BEHAVIOUR_COMMAND;
        record.state = OV_STATE_REST;
        record.flags = 1;
        record.execute = manager ? RunManagerProjections : RunGeoCalculator;
        record.createArguments = manager ? CreateProjectionArguments : nullptr;
        record.dataBufferSize = manager ? sizeof(ManagerState) : sizeof(GeoCalculatorState);
    });
}

void* GetCommandDataBuffer(CKOR* context, OV_ExecuteProc execute, size_t size)
{
    Ckor_MainApp* app = context ? context->GetApp() : nullptr;
    Ckor_fncFunctions* functions = app ? app->GetFncFunctions() : nullptr;
    if (!functions)
        return nullptr;
    const long index = functions->GetFuncIndex(execute);
    if (index < 0)
        return nullptr;
    auto record = std::make_unique<OV_FUNCTION_IDENTIFY>();
    std::memset(record.get(), 0, sizeof(*record));
    if (functions->GetFunctionInfo(index, record.get()) != 1 || record->dataBufferSize < size)
        return nullptr;
    // The record is only a local copy; the buffer it points to belongs to the registry and
    // outlives it.
    return record->dataBuffer;
}

bool RunManagerProjections(CKOR* context, OV_PARAM* param)
{
    ov::ResourceModuleScope scope(&Strings());
    // A null param counts as a direct request to run the dialog.
    if (param && param->message != FNMSG_EXECUTE)
        return false;
    auto* buffer = static_cast<ManagerState*>(GetCommandDataBuffer(context, RunManagerProjections, sizeof(ManagerState)));
    CManagerProjections dialog(context, buffer);
    // The caller's object is both the starting system and the sign that a result is wanted;
    // without it an accepted choice is not handed to the arguments.
    auto* caller = param ? static_cast<CGeoProjection*>(param->object) : nullptr;
    if (caller)
        dialog.SetCurrentProjection(caller, static_cast<int>(param->wParam));
    if (dialog.exec() != QDialog::Accepted)
        return false;
    // Only an argument object of the right kind takes the choice; any other is left alone.
    if (caller)
        if (auto* data = dynamic_cast<ICarg_PROJECTION_DATA*>(param->arguments))
            data->SetProjection(dialog.GetCurrentProjection());
    return true;
}

bool RunGeoCalculator(CKOR* context, OV_PARAM* param)
{
    // Every broadcast reaches the command; only these two need its buffer, whose look-up is
    // not free (a start broadcasts several messages).
    const uint32_t message = param ? param->message : FNMSG_EXECUTE;
    if (message != FNMSG_APP_CLOSING && message != FNMSG_EXECUTE)
        return false;
    ov::ResourceModuleScope scope(&Strings());
    auto* state = static_cast<GeoCalculatorState*>(
        GetCommandDataBuffer(context, RunGeoCalculator, sizeof(GeoCalculatorState)));
    // Unlike the manager, which accepts a null buffer, the calculator needs its state to hold both
    // systems.
    if (!state)
        return false;
    if (message == FNMSG_APP_CLOSING) {
        // GeoCalculatorState has no destructor, so its systems are freed here; the nulls make a
        // repeated closing message harmless.
        delete state->input;
        state->input = nullptr;
        delete state->output;
        state->output = nullptr;
        return true;
    }
    CGeoCalculator dialog(context, state);
    dialog.exec();
    return true;
}

}  // namespace projections
