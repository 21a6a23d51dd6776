#pragma once
// Units of measure by their EPSG unit-of-measure codes: lookups in the kernel's unit table, the
// kind of a unit (length, angle, scale), metres and degrees per unit, and the sexagesimal angle
// notations. 9001 metre, 9102 degree and 10000 "no unit" play fixed roles everywhere; 10001
// millimetre, 10002 centimetre and 10003 inch are the system's own codes beside the EPSG ones.
// Nothing here fails or keeps state: unknown codes give neutral results.

namespace fnc_UOM {

// Number of units in the table (82).
int GetCountUom();
// Code of the unit at a 0-based index; 10000 outside the table.
int GetCodeUom(int index);
// 0-based index of the first unit with that code; -1 when there is none.
int GetUomIndex(int code);
// Name of the unit at a 0-based index; nullptr outside the table. Points into the table.
const char* GetUomNameByIndex(int index);
// Copies the unit's name into `buffer` (at most 256 bytes with the terminator) and returns 1;
// returns 0 and leaves the buffer alone when the code is unknown.
int GetUomName(int code, char* buffer);
// Code of the first unit whose name equals `name` without regard to case; 10000 when none does.
int GetCodeUomByName(const char* name);

int IsLinearUom(int code);
int IsAngleUom(int code);
int IsScaleUom(int code);

// Name and metres per unit of a unit (of any kind: an angle unit gives its radians per unit).
// Returns 0 for an unknown code and then writes neither output. Either output may be null.
int GetUOMLengthInfo(int code, const char** name, double* metresPerUnit);
// Metres per unit (the length of one unit in metres, despite the name); 1.0 for unknown codes.
double GetUnitPerMeter(int code);
double UnitToMeter(int code, double value);
double MeterToUnit(int code, double value);

// Name and degrees per unit of an angle unit. Returns 0 for an unknown code outside 9101..9110.
int GetUOMAngleInfo(int code, const char** name, double* degreesPerUnit);
double AngleToDegree(int code, double value);
double AngleDegreeToUnit(int code, double degrees);
// The angle written in `text` (C-locale number; for 9110 the DDD.MMSSsss notation), in degrees.
double AngleStringToDegree(int code, const char* text);

}  // namespace fnc_UOM
