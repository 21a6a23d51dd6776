#pragma once
// The argument objects of the commands that the raster layer runs by name: the automatic
// corrections at load ("AutoLevelsCom", "AutoContrastCom", "AutoColorCom") and the colour-mode
// conversions ("ConvertToGray" ... "ConvertToCMYK"). The plug-ins that register those commands
// derive their argument classes from these interfaces and make them in the commands' argument
// factories; the raster layer fills them and the command reads them.

#include "context/Arguments.h"

class COV_ColorTransform;
class Ckor_Document;
class Ckor_Raster;
class Ckor_Selection;

class ICarg_AUTOLEVELS_DATA : public Ckor_Arguments {
public:
    ~ICarg_AUTOLEVELS_DATA() override;
    virtual void SetDocument(Ckor_Document* document) = 0;
    virtual void SetRaster(Ckor_Raster* raster) = 0;
    // -1 takes the saved setting.
    virtual void SetLowThreshold(double threshold) = 0;
    virtual void SetHighThreshold(double threshold) = 0;
    // Null corrects the whole raster.
    virtual void SetSelection(Ckor_Selection* selection) = 0;
};

class ICarg_ColorMode : public Ckor_Arguments {
public:
    ~ICarg_ColorMode() override;
    // The raster to convert.
    virtual void SetRaster(Ckor_Raster* raster) = 0;
    virtual Ckor_Raster* GetRaster() { return nullptr; }
    virtual void SetResultRaster(Ckor_Raster*) {}
    // The converted raster once the command has run as a program call.
    virtual Ckor_Raster* GetResultRaster() = 0;
    // A colour-profile transform (the colour engine's handle) for the RGB and CMYK pairs of a
    // program call; the caller keeps it. Null converts with the plain formulas.
    virtual void SetColorTransform(COV_ColorTransform*) {}
    virtual COV_ColorTransform* GetColorTransform() { return nullptr; }
};
