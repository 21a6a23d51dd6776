#pragma once
// The projections plug-in's two commands, "ManagerProjections" and "GeoCalculator": their
// records, their execute callbacks, the argument object through which other parts of the
// system have the user choose a coordinate system, and the calculator's data buffer.

#include <cstddef>

#include "context/FunctionRecords.h"
#include "geo/ProjectionData.h"

struct OV_MODULE_IDENTIFY;
class CGeoProjection;

namespace projections {

inline constexpr const char* kManagerKey = "ManagerProjections";
inline constexpr const char* kCalculatorKey = "GeoCalculator";

// The geo calculator's data buffer: allocated zeroed by the registry, kept until the program
// ends. The two systems are owned here and freed at FNMSG_APP_CLOSING.
struct GeoCalculatorState {
    CGeoProjection* input;
    CGeoProjection* output;
    double inputX;
    double inputY;
    double inputZ;
    double outputX;
    double outputY;
    double outputZ;
};
static_assert(offsetof(GeoCalculatorState, input) == 0);
static_assert(offsetof(GeoCalculatorState, output) == 8);
static_assert(offsetof(GeoCalculatorState, inputX) == 16);
static_assert(offsetof(GeoCalculatorState, outputX) == 40);
static_assert(sizeof(GeoCalculatorState) == 64);

// The manager's 4-byte data buffer: the command-image store's index of picture 7002 plus one,
// so that the registry's zero means "not loaded yet".
struct ManagerState {
    int imageIndexPlusOne;
};
static_assert(sizeof(ManagerState) == 4);

// The argument object of "ManagerProjections": on OK the manager leaves the chosen system here.
class Carg_PROJECTION_DATA final : public ICarg_PROJECTION_DATA {
public:
    Carg_PROJECTION_DATA() = default;
    Carg_PROJECTION_DATA(const Carg_PROJECTION_DATA&) = delete;
    Carg_PROJECTION_DATA& operator=(const Carg_PROJECTION_DATA&) = delete;
    ~Carg_PROJECTION_DATA() override;
    CGeoProjection* GetProjection() override { return m_projection; }
    void SetProjection(CGeoProjection* projection) override;

private:
    CGeoProjection* m_projection = nullptr;
};

// The record's argument factory: a new empty Carg_PROJECTION_DATA.
Ckor_Arguments* CreateProjectionArguments(CKOR* context, int reserved);

int FillModuleRecord(OV_MODULE_IDENTIFY* answer);
// The count 2, then the records of "ManagerProjections" and "GeoCalculator".
int FillCommandTable(int* out);

bool RunManagerProjections(CKOR* context, OV_PARAM* param);
bool RunGeoCalculator(CKOR* context, OV_PARAM* param);

// The registry-owned data buffer of the command whose execute callback is `execute`; null when
// the command is not registered or its buffer is smaller than `size`.
void* GetCommandDataBuffer(CKOR* context, OV_ExecuteProc execute, size_t size);

}  // namespace projections
