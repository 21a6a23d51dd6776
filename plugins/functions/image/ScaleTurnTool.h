#pragma once
// The scale and turn tool ("ScaleTurn"): a measuring segment drawn over the active raster
// layer, then the layer's georeference scaled about the segment's first point so that the
// segment gets a typed length (with or without resampling through "ImageSize"), or the raster
// turned through "FreeRotateCom" so that the segment lies along an axis.

#include <cstdint>

class CCmdUI;
class CKOR;
class Ckor_Attributes;
class Ckor_MemoryDC;
class Ckor_Raster;
class Ckor_View;
class QWidget;
struct OV_PARAM;
struct SCALETURN_DATA;

namespace imagefx {

bool ScaleTurnExecute(CKOR* context, OV_PARAM* param);
bool ScaleTurnEnable(CKOR* context, CCmdUI* update);
void ScaleTurnMessage(CKOR* context, OV_PARAM* param);
// The overlay: the segment in the active colour with a small circle at each end.
void ScaleTurnOverlay(Ckor_View* view, Ckor_MemoryDC* screen, void* data);

// The segment's overlay on the bound document's first view, and off again.
void RegisterSegment(SCALETURN_DATA* data);
void UnregisterSegment(SCALETURN_DATA* data);

// The tool's own buffer; null without a registry or record.
SCALETURN_DATA* ScaleTurnData(CKOR* context);

// Segment hit codes: 0 nothing (a new segment), 1 first point, 2 second point, 3 the line.
int SegmentHitTest(int64_t x1, int64_t y1, int64_t x2, int64_t y2, int px, int py);
// The counter-clockwise angle in degrees from the target axis (0 +x, 1 +y) to (dx, dy).
double AlignAngle(double dx, double dy, int direction);
// The unit codes of the unit list's rows 0..3: millimetre, centimetre, inch, pixel.
int UnitOfIndex(int index);
// A typed length moved from one list unit to another (10000 the pixel), pixels measured by the
// larger of the raster's pixel sizes in its projection unit.
double ConvertTypedLength(double value, int fromUnit, int toUnit, int projectionUnit, double pixelWidth,
                          double pixelHeight);
// The segment's length in a list unit over the raster; 0 for a segment shorter than epsilon.
double MeasureSegment(const SCALETURN_DATA& data, Ckor_Raster* raster, int unit);

// The settings section "Изображение\Масштабирование и выравнивание".
const char* ScaleTurnSection();
void LoadScaleTurnSettings(Ckor_Attributes* settings, SCALETURN_DATA* data);
void SaveScaleTurnSettings(Ckor_Attributes* settings, SCALETURN_DATA* data);

// The two operations of "Выполнить" on the bound layer; false (nothing changed) on failure.
bool ScaleBoundLayer(CKOR* context, SCALETURN_DATA* data);
bool AlignBoundLayer(CKOR* context, SCALETURN_DATA* data, QWidget* owner);
// "Выполнить": the exclusive lock, the operation, its error text, the unlock and the
// layer-changed message.
void RunScaleTurnOperation(CKOR* context, SCALETURN_DATA* data, QWidget* owner);

}  // namespace imagefx
