#pragma once
// What a live object and a record in place do alike, through their interfaces: drawing with
// the painter, labels, the screen tests and the on-screen bound handles.

#include "platform/Dib.h"

class CKOR;
class CVectorLayerData;
class COV_StyleObject;
class COV_StyleText;
class Ckor_MemoryDC;
class Ckor_Vector;
class Ckor_VectorObject;
class Ckor_View;
class COV_Point3DD;
struct VECTOR_DRAW_PARAMETERS;

namespace ov::vops {

// The style kind an object of the kind draws with (1 line, 2 marker, 3 polygon, 4 text).
int StyleKindOf(int objectKind);
// The style manager's default style of the object kind (no reference added), or null.
COV_StyleObject* DefaultStyle(CKOR* kor, int objectKind);
// The layer's data, or null for a null layer or one that keeps none.
CVectorLayerData* LayerDataOf(Ckor_Vector* layer);

// Draw (given null) and DrawStyled (given the category's style and values).
int Draw(Ckor_VectorObject* object, Ckor_View* view, CVectorLayerData* data, Ckor_MemoryDC* target, int mode,
         COV_StyleObject* given, const VECTOR_DRAW_PARAMETERS* parameters);
void DrawLabel(Ckor_VectorObject* object, Ckor_View* view, Ckor_MemoryDC* target, const char* text, int length,
               COV_StyleText* style);
int HitTestBoundRect(Ckor_VectorObject* object, Ckor_View* view, COV_Point3DD* point);
void GetDrawItemRect(Ckor_VectorObject* object, Ckor_View* view, Ckor_MemoryDC* target, ov::RECT* out, int flag);
int IsPointBelongScreen(Ckor_VectorObject* object, Ckor_View* view, ov::POINT* client, int tolerance);

// The handle code of a client point on a client rectangle (already in client coordinates).
int BoundHandle(ov::RECT rect, int x, int y);

}  // namespace ov::vops
