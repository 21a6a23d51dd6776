#pragma once
// The argument objects of the curves and the histogram levels, with their stored records:
// curves normalised to band 0's display range, levels as fractions of each entry's range.
// Both records are read through a bounded reader and refused unless whole and sound.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "CurveModel.h"
#include "context/Arguments.h"

class CKOR;
class Ckor_Document;

class Carg_CURVES_DATA : public Ckor_Arguments {
public:
    Carg_CURVES_DATA() = default;
    ~Carg_CURVES_DATA() override;

    int GetSerializeSize(void* buffer, int read) override;
    // Writing gives the bytes written; reading walks ReadRecord over the stored total and gives
    // that total, or 0 (object unchanged) for a refused record.
    int Serialize(void* buffer, int read) override;
    // Only a whole record whose total is the bytes given, whose curves each have their two end
    // points, ordered limits and finite numbers.
    int ReadRecord(const void* data, size_t size) override;

    // 8 + the sum of 36 + 16 n over the curves.
    size_t RecordSize() const;

    Ckor_Document* document = nullptr;
    int layer = -1;
    std::vector<tones::CCurve> curves;
};

class Carg_HISTOGRAM_DATA : public Ckor_Arguments {
public:
    Carg_HISTOGRAM_DATA() = default;
    ~Carg_HISTOGRAM_DATA() override;

    int GetSerializeSize(void* buffer, int read) override;
    int Serialize(void* buffer, int read) override;
    // Only a whole record of 8 + 40 x count bytes with finite fractions.
    int ReadRecord(const void* data, size_t size) override;

    // New zeroed arrays of that length.
    void SetCount(uint32_t count);
    uint32_t GetCount() const { return count; }
    size_t RecordSize() const { return 8 + 40 * static_cast<size_t>(count); }

    uint32_t count = 0;
    std::vector<double> inputMinima;
    std::vector<double> inputMaxima;
    std::vector<double> inputMiddles;
    std::vector<double> outputMinima;
    std::vector<double> outputMaxima;
};

namespace tones {
Ckor_Arguments* NewCurvesArguments(CKOR* context, int reserved);
Ckor_Arguments* NewHistogramArguments(CKOR* context, int reserved);
}  // namespace tones
