#pragma once
// The argument object of the raster copy command "CopyRASTER com", as a program call fills it:
// the selection layer whose area is copied, or null for the whole raster.

#include "context/Arguments.h"

class Ckor_Layer;

class ICarg_CopyRaster : public Ckor_Arguments {
public:
    virtual void SetSelectionLayer(Ckor_Layer* layer) = 0;
    virtual Ckor_Layer* GetSelectionLayer() = 0;
};
