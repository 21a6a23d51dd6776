#pragma once
// The brightness/contrast dialog as the command runs it, without the widget headers.

class CKOR;
class Carg_CONTRAST_BRIGHTNESS_DATA;
class Ckor_Document;

namespace tones {

// Runs the dialog on the active view's active raster layer; on OK the change is applied (one
// undo item) and the values go into the arguments. True on OK.
bool RunBrightnessDialog(CKOR* context, Carg_CONTRAST_BRIGHTNESS_DATA* arguments);

// What OK applies: the pixel variant with a selection, else the gradient variant, one undo
// item "Яркость/Контраст". True when something was applied.
bool ApplyBrightnessFromDialog(CKOR* context, Carg_CONTRAST_BRIGHTNESS_DATA* arguments, Ckor_Document* document,
                               int layerIndex);

}  // namespace tones
