#pragma once
// The argument objects of the tone commands: the automatic corrections (whose interface the
// kernel shares), brightness and contrast, and the raster pixel transform. Pointers are
// borrowed; only the band lists are owned.

#include <cstddef>
#include <string>

#include "raster/RasterArguments.h"

class CKOR;
class COV_TransformPixel;
class Ckor_Gradient;

namespace tones {
// The view-band channels 0..3 and alpha.
constexpr int kViewPositions = 5;
// Both argument kinds answer this to GetKind.
constexpr int kArgumentKind = 5;
// The saved thresholds' default, in percent.
constexpr double kDefaultThreshold = 0.11;
}  // namespace tones

class Carg_AUTOLEVELS_DATA : public ICarg_AUTOLEVELS_DATA {
public:
    Carg_AUTOLEVELS_DATA() = default;
    ~Carg_AUTOLEVELS_DATA() override;
    Carg_AUTOLEVELS_DATA(const Carg_AUTOLEVELS_DATA&) = delete;
    Carg_AUTOLEVELS_DATA& operator=(const Carg_AUTOLEVELS_DATA&) = delete;

    Ckor_Document* SetDocument(Ckor_Document* document) override { return m_document = document; }
    Ckor_Document* GetDocument() override { return m_document; }
    Ckor_Raster* SetRaster(Ckor_Raster* raster) override { return m_raster = raster; }
    Ckor_Raster* GetRaster() override { return m_raster; }
    Ckor_Raster* SetResultRaster(Ckor_Raster* raster) override { return m_result = raster; }
    Ckor_Raster* GetResultRaster() override { return m_result; }
    void SetLowThreshold(double threshold) override { m_low = threshold; }
    double GetLowThreshold() override { return m_low; }
    void SetHighThreshold(double threshold) override { m_high = threshold; }
    double GetHighThreshold() override { return m_high; }
    Ckor_Selection* SetSelection(Ckor_Selection* selection) override { return m_selection = selection; }
    Ckor_Selection* GetSelection() override { return m_selection; }
    int SetBandCount(int count) override { return m_bandCount = count; }
    int GetBandCount() override { return m_bandCount; }
    int* SetBandList(int* list) override { return m_bands = list; }
    int* GetBandList() override { return m_bands; }
    Ckor_Gradient* SetResultGradient(Ckor_Gradient* gradient) override { return m_gradient = gradient; }
    Ckor_Gradient* GetResultGradient() override { return m_gradient; }
    int* GetInlineData() override { return m_flags; }
    int GetKind() override { return tones::kArgumentKind; }
    void SetBands(int count, const int* list) override;

private:
    Ckor_Document* m_document = nullptr;
    Ckor_Raster* m_raster = nullptr;
    Ckor_Raster* m_result = nullptr;
    double m_low = -1.0;
    double m_high = -1.0;
    Ckor_Selection* m_selection = nullptr;
    int m_bandCount = -1;
    int* m_bands = nullptr;
    Ckor_Gradient* m_gradient = nullptr;
    int m_flags[tones::kViewPositions] = {};
};

class ICarg_CONTRAST_BRIGHTNESS_DATA : public Ckor_Arguments {
public:
    ~ICarg_CONTRAST_BRIGHTNESS_DATA() override;
    virtual Ckor_Raster* SetRaster(Ckor_Raster* raster) = 0;
    virtual Ckor_Raster* GetRaster() = 0;
    virtual Ckor_Raster* SetResultRaster(Ckor_Raster* raster) = 0;
    virtual Ckor_Raster* GetResultRaster() = 0;
    // SetBands(count, null).
    virtual void SetBandCount(int count) = 0;
    virtual int GetBandCount() = 0;
    virtual int* GetBandList() = 0;
    virtual void SetBands(int count, const int* list) = 0;
    virtual Ckor_Selection* SetSelection(Ckor_Selection* selection) = 0;
    virtual Ckor_Selection* GetSelection() = 0;
    // Both values are held to -100 .. 100.
    virtual void SetBrightness(double value) = 0;
    virtual double GetBrightness() = 0;
    virtual void SetContrast(double value) = 0;
    virtual double GetContrast() = 0;
    virtual Ckor_Gradient* SetResultGradient(Ckor_Gradient* gradient) = 0;
    virtual Ckor_Gradient* GetResultGradient() = 0;
    // The five view-band flags, then the all-four-inks flag.
    virtual int* GetInlineData() = 0;
    virtual int GetKind() = 0;
};

class Carg_CONTRAST_BRIGHTNESS_DATA : public ICarg_CONTRAST_BRIGHTNESS_DATA {
public:
    // The stored record: u32 size, f64 brightness, f64 contrast.
    static constexpr int kRecordSize = 20;

    Carg_CONTRAST_BRIGHTNESS_DATA() = default;
    ~Carg_CONTRAST_BRIGHTNESS_DATA() override;
    Carg_CONTRAST_BRIGHTNESS_DATA(const Carg_CONTRAST_BRIGHTNESS_DATA&) = delete;
    Carg_CONTRAST_BRIGHTNESS_DATA& operator=(const Carg_CONTRAST_BRIGHTNESS_DATA&) = delete;

    int GetSerializeSize(void* buffer, int read) override;
    // Reading takes the 20 bytes of the record as they are; ReadRecord is the bounded entry.
    int Serialize(void* buffer, int read) override;
    std::string ToString() override;
    int ReadRecord(const void* data, size_t size) override;

    Ckor_Raster* SetRaster(Ckor_Raster* raster) override { return m_raster = raster; }
    Ckor_Raster* GetRaster() override { return m_raster; }
    Ckor_Raster* SetResultRaster(Ckor_Raster* raster) override { return m_result = raster; }
    Ckor_Raster* GetResultRaster() override { return m_result; }
    void SetBandCount(int count) override { SetBands(count, nullptr); }
    int GetBandCount() override { return m_bandCount; }
    int* GetBandList() override { return m_bands; }
    void SetBands(int count, const int* list) override;
    Ckor_Selection* SetSelection(Ckor_Selection* selection) override { return m_selection = selection; }
    Ckor_Selection* GetSelection() override { return m_selection; }
    void SetBrightness(double value) override;
    double GetBrightness() override;
    void SetContrast(double value) override;
    double GetContrast() override;
    Ckor_Gradient* SetResultGradient(Ckor_Gradient* gradient) override { return m_gradient = gradient; }
    Ckor_Gradient* GetResultGradient() override { return m_gradient; }
    int* GetInlineData() override { return m_flags; }
    int GetKind() override { return tones::kArgumentKind; }
    int GetAllInks() const { return m_flags[tones::kViewPositions]; }
    void SetAllInks(int on) { m_flags[tones::kViewPositions] = on; }

private:
    Ckor_Raster* m_raster = nullptr;
    Ckor_Raster* m_result = nullptr;
    int m_bandCount = 0;
    int* m_bands = nullptr;
    Ckor_Selection* m_selection = nullptr;
    double m_brightness = 0.0;
    double m_contrast = 0.0;
    Ckor_Gradient* m_gradient = nullptr;
    // Five view-band flags and the all-four-inks flag, in the record's order.
    int m_flags[tones::kViewPositions + 1] = {};
};

class ICarg_PIXEL_TRANSFORM : public Ckor_Arguments {
public:
    ~ICarg_PIXEL_TRANSFORM() override;
    virtual Ckor_Raster* SetSourceRaster(Ckor_Raster* raster) = 0;
    virtual Ckor_Raster* GetSourceRaster() = 0;
    virtual Ckor_Raster* SetTargetRaster(Ckor_Raster* raster) = 0;
    virtual Ckor_Raster* GetTargetRaster() = 0;
    virtual Ckor_Selection* SetSelection(Ckor_Selection* selection) = 0;
    virtual Ckor_Selection* GetSelection() = 0;
    virtual COV_TransformPixel* SetTransform(COV_TransformPixel* transform) = 0;
    virtual COV_TransformPixel* GetTransform() = 0;
};

class Carg_PIXEL_TRANSFORM : public ICarg_PIXEL_TRANSFORM {
public:
    Carg_PIXEL_TRANSFORM() = default;
    ~Carg_PIXEL_TRANSFORM() override;

    Ckor_Raster* SetSourceRaster(Ckor_Raster* raster) override { return m_source = raster; }
    Ckor_Raster* GetSourceRaster() override { return m_source; }
    Ckor_Raster* SetTargetRaster(Ckor_Raster* raster) override { return m_target = raster; }
    Ckor_Raster* GetTargetRaster() override { return m_target; }
    Ckor_Selection* SetSelection(Ckor_Selection* selection) override { return m_selection = selection; }
    Ckor_Selection* GetSelection() override { return m_selection; }
    COV_TransformPixel* SetTransform(COV_TransformPixel* transform) override { return m_transform = transform; }
    COV_TransformPixel* GetTransform() override { return m_transform; }

private:
    Ckor_Raster* m_source = nullptr;
    Ckor_Raster* m_target = nullptr;
    Ckor_Selection* m_selection = nullptr;
    COV_TransformPixel* m_transform = nullptr;
};

// Hue and saturation: the turn in degrees, saturation and lightness changes in percent. The
// document and layer are the command's own and are neither stored nor written as text.
class RE_HUE_SATURATION_DATA : public Ckor_Arguments {
public:
    // The stored record: i32 size, f64 hue, f64 saturation, f64 lightness.
    static constexpr int kRecordSize = 28;

    RE_HUE_SATURATION_DATA() = default;
    ~RE_HUE_SATURATION_DATA() override;

    int GetSerializeSize(void* buffer, int read) override;
    // Reading takes the 28 bytes of the record as they are; ReadRecord is the bounded entry.
    int Serialize(void* buffer, int read) override;
    std::string ToString() override;
    // Only a record of 28 bytes whose size word says 28; a value that is not finite reads as 0,
    // the others are held to the int range, which is what the command truncates them into.
    int ReadRecord(const void* data, size_t size) override;

    Ckor_Document* document = nullptr;
    int layerIndex = -1;
    double hue = 0.0;
    double saturation = 0.0;
    double lightness = 0.0;
};

namespace tones {
// The argument factories of the command records.
Ckor_Arguments* NewAutoLevelsArguments(CKOR* context, int reserved);
Ckor_Arguments* NewContrastBrightnessArguments(CKOR* context, int reserved);
Ckor_Arguments* NewHueSaturationArguments(CKOR* context, int reserved);
}  // namespace tones
