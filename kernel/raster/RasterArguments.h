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

class Ckor_Gradient;

// The slots keep their order: the kernel calls the first setters through this table on an
// object the plug-in's factory made. Setters answer the value they stored.
class ICarg_AUTOLEVELS_DATA : public Ckor_Arguments {
public:
    ~ICarg_AUTOLEVELS_DATA() override;
    virtual Ckor_Document* SetDocument(Ckor_Document* document) = 0;
    virtual Ckor_Document* GetDocument() = 0;
    virtual Ckor_Raster* SetRaster(Ckor_Raster* raster) = 0;
    virtual Ckor_Raster* GetRaster() = 0;
    virtual Ckor_Raster* SetResultRaster(Ckor_Raster* raster) = 0;
    virtual Ckor_Raster* GetResultRaster() = 0;
    // Percent of a band's pixels clipped at each end; negative takes the saved setting.
    virtual void SetLowThreshold(double threshold) = 0;
    virtual double GetLowThreshold() = 0;
    virtual void SetHighThreshold(double threshold) = 0;
    virtual double GetHighThreshold() = 0;
    // Null corrects the whole raster.
    virtual Ckor_Selection* SetSelection(Ckor_Selection* selection) = 0;
    virtual Ckor_Selection* GetSelection() = 0;
    // The count alone; the list is not touched.
    virtual int SetBandCount(int count) = 0;
    virtual int GetBandCount() = 0;
    // The object owns the list it is given.
    virtual int* SetBandList(int* list) = 0;
    virtual int* GetBandList() = 0;
    virtual Ckor_Gradient* SetResultGradient(Ckor_Gradient* gradient) = 0;
    virtual Ckor_Gradient* GetResultGradient() = 0;
    // Five flags, one per view-band channel 0..4.
    virtual int* GetInlineData() = 0;
    virtual int GetKind() = 0;
    // A new list of `count` entries, copied from `list` when it is given.
    virtual void SetBands(int count, const int* list) = 0;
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

// The argument object of "FreeRotateCom": turn the source raster by an angle (degrees,
// counter-clockwise with y upward) about a map point. The slots keep their order, since the
// scale and turn tool and the rotation module bind to this one table. The object never deletes
// the result: whoever takes it owns it.
class ICarg_FreeRotate : public Ckor_Arguments {
public:
    ~ICarg_FreeRotate() override;
    virtual void SetSourceRaster(Ckor_Raster* raster) = 0;
    virtual Ckor_Raster* GetSourceRaster() = 0;
    virtual void SetResultRaster(Ckor_Raster* raster) = 0;
    virtual Ckor_Raster* GetResultRaster() = 0;
    virtual void SetAngle(double degrees) = 0;
    virtual double GetAngle() = 0;
    // 0 nearest neighbour, 1 bilinear, 2 biquadratic, 3 bicubic.
    virtual void SetInterpolation(int kind) = 0;
    virtual int GetInterpolation() = 0;
    virtual void SetCenter(double x, double y) = 0;
};
