/*
 * Keeps a list of named colour ramps and resamples them for display, and separately computes a
 * ramp from evenly spaced key colours. Init loads the stored ramps, builds the defaults from
 * formulas when the load yields none, and brings each table to the common ramp size that Sample
 * relies on. Sample fills one shared output buffer, so a result lasts only until the next
 * sampling. OwnedGradient ties a file record to the table it points to, and replacing that table
 * goes through SetColors or a move to keep the pointer valid.
 */
#include "GradientSet.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <stdexcept>

#include "GradientStore.h"
#include "platform/Cp1251.h"

namespace tones {

OwnedGradient::OwnedGradient() = default;

// The record arrives with a pointer to the caller's table, so the colours are copied and SetColors
// points item at the copy. A null source or a count below 1 gives an empty table and a null
// pointer.
OwnedGradient::OwnedGradient(const GRADIENT_FILE_ITEM& record, const uint32_t* source, int count)
    : item(record)
{
    std::vector<uint32_t> table;
    if (source && count > 0)
        table.assign(source, source + count);
    SetColors(std::move(table));
}

// item.colors must point into this object's own vector, so a move sets it again here and clears it
// in the source, which no longer owns the table.
OwnedGradient::OwnedGradient(OwnedGradient&& other) noexcept
    : item(other.item)
    , colors(std::move(other.colors))
{
    item.colors = colors.empty() ? nullptr : colors.data();
    other.item.colors = nullptr;
}

OwnedGradient& OwnedGradient::operator=(OwnedGradient&& other) noexcept
{
    item = other.item;
    colors = std::move(other.colors);
    item.colors = colors.empty() ? nullptr : colors.data();
    other.item.colors = nullptr;
    return *this;
}

void OwnedGradient::SetColors(std::vector<uint32_t> table)
{
    colors = std::move(table);
    item.count = static_cast<int32_t>(colors.size());
    item.colors = colors.empty() ? nullptr : colors.data();
}

CGradientSet::CGradientSet() = default;

void CGradientSet::Init(Ckor_MainApp* app, int rampSize, int low, int high)
{
    // Range and ramp size are set before the store is loaded, because Load receives this set and
    // ResetDefaults computes its ramps from them.
    m_low = low;
    m_high = high;
    m_rampSize = rampSize;
    m_outputSize = rampSize;
    m_output.assign(static_cast<size_t>(std::max(rampSize, 0)), 0);
    CGradientStore store;
    if (store.Load(app, this) == 0) {
        ResetDefaults();
        store.Load(app, this);
    }
    std::vector<OwnedGradient> copies;
    copies.reserve(store.Entries().size());
    const int r = m_rampSize;
    for (const OwnedGradient& stored : store.Entries()) {
        const int count = stored.item.count;
        std::vector<uint32_t> table(static_cast<size_t>(std::max(r, 0)));
        if (count == r) {
            std::copy(stored.colors.begin(), stored.colors.end(), table.begin());
        } else if (r > 1) {
            // A table of another size is resampled: entry j takes colour j (count - 1) / (R - 1).
            for (int j = 0; j < r; ++j)
                table[static_cast<size_t>(j)] = stored.colors[static_cast<size_t>(
                    static_cast<int64_t>(j) * (count - 1) / (r - 1))];
        } else if (r == 1) {
            // A one-entry ramp takes the first colour, since the formula above would divide by r -
            // 1 = 0. That formula keeps both ends: 256 colours brought to 4 use colours 0, 85, 170
            // and 255.
            table[0] = stored.colors[0];
        }
        OwnedGradient copy;
        copy.item = stored.item;
        copy.SetColors(std::move(table));
        copies.push_back(std::move(copy));
    }
    m_entries = std::move(copies);
}

void CGradientSet::ResetDefaults()
{
    m_entries.clear();
    for (int i = 0; i < m_kindCount; ++i) {
        OwnedGradient entry;
        std::vector<uint32_t> table(static_cast<size_t>(std::max(m_rampSize, 0)));
        FillKind(i, table.data(), m_rampSize, 0);
        entry.SetColors(std::move(table));
        m_entries.push_back(std::move(entry));
    }
}

// Computes one built-in ramp, with k counting backwards when reverse is set. t rises linearly from
// L: for levels 0 to 255 in 16 entries the step is 16, so t ends at 240, short of H. Kinds 1 to 6
// hold the remaining channels at L, 7 to 12 at H, and unlisted kinds give grey.
void CGradientSet::FillKind(int kind, uint32_t* table, int n, int reverse) const
{
    if (!table || n < 1)
        return;
    const int L = m_low;
    const int H = m_high;
    const int S = L + H;
    const double step = static_cast<double>(H - L + 1) / n;
    auto clampLevel = [&](int64_t v) {
        if (v >= H)
            v = H;
        if (v <= L)
            v = L;
        return static_cast<int>(v);
    };
    auto tr = [](double v) { return static_cast<int64_t>(std::trunc(v)); };
    for (int i = 0; i < n; ++i) {
        const int k = reverse ? n - 1 - i : i;
        const int64_t t = tr(L + k * step);
        // Runs from a towards b, with 0.5 added so that truncation rounds: from 0 to 127 over 256
        // entries, k = 128 gives 63.5 + 0.5 = 64.
        auto lin = [&](int a, int b) { return tr(a + 0.5 + static_cast<double>(k) * (b - a) / n); };
        int64_t r = 0;
        int64_t g = 0;
        int64_t b = 0;
        switch (kind) {
        case 1: r = t; g = L; b = L; break;
        case 2: r = L; g = t; b = L; break;
        case 3: r = L; g = L; b = t; break;
        case 4: r = t; g = t; b = L; break;
        case 5: r = t; g = L; b = t; break;
        case 6: r = L; g = t; b = t; break;
        case 7: r = t; g = H; b = H; break;
        case 8: r = H; g = t; b = H; break;
        case 9: r = H; g = H; b = t; break;
        case 10: r = t; g = t; b = H; break;
        case 11: r = t; g = H; b = t; break;
        case 12: r = H; g = t; b = t; break;
        case 13: {
            // Walks the hue circle in six segments, one channel moving in each. With levels 0 to
            // 255 and 256 entries, k = 100 falls in segment 2 with d = 100 - 85 = 15 and u = 90,
            // giving 0, 255, 90. At k = 255, u = 258 makes b = -3, which the final clamp lifts to
            // 0.
            const int64_t seg = m_rampSize != 0 ? static_cast<int64_t>(6) * k / m_rampSize : 0;
            const int64_t d = k - (static_cast<int64_t>(H) * seg) / 6;
            const int64_t u = tr(static_cast<double>(d) * 6 * step);
            switch (seg) {
            case 0: r = H; g = L + u; b = L; break;
            case 1: r = H - u; g = H; b = L; break;
            case 2: r = L; g = H; b = L + u; break;
            case 3: r = L; g = H - u; b = H; break;
            case 4: r = L + u; g = L; b = H; break;
            case 5: r = H; g = L; b = H - u; break;
            default: r = H; g = L; b = L; break;
            }
            break;
        }
        case 14: r = S / 2; g = t; b = t; break;
        case 15:
            r = tr(L + (S + 1) / 2 + 0.5 + k * step / 2);
            g = tr(L + (S + 1) / 4 + 0.5 + k * step * 3 / 4);
            b = L;
            break;
        case 16: {
            const int q = 2 * (S + 1) / 5;
            r = tr(q + static_cast<double>(k) * (H - q) / n);
            g = t;
            b = tr(L + 0.5 + k * step / 2);
            break;
        }
        // From here to kind 23 the channels have their own intervals or stay at L. With levels 0
        // to 255, kind 17 starts at 170, 64, 36 and heads for 255, 233, 212.
        case 17: r = lin(2 * (S + 1) / 3, H); g = lin((S + 1) / 4, 11 * H / 12); b = lin((S + 1) / 7, 5 * H / 6); break;
        case 18: r = L; g = lin(S / 2, H); b = lin(S / 4, H); break;
        case 19: r = lin(L, H / 2); g = lin(2 * (S + 1) / 5, H); b = lin(L, H); break;
        case 20: r = lin((S + 1) / 4, 5 * H / 6); g = lin(2 * (S + 1) / 3, H); b = lin((S + 1) / 4, 11 * H / 12); break;
        case 21: r = lin(S / 4, H); g = L; b = lin(S / 2, H); break;
        case 22: r = lin(L, H); g = lin(L, H / 2); b = lin(2 * (S + 1) / 5, H); break;
        case 23: r = lin((S + 1) / 4, 11 * H / 12); g = lin((S + 1) / 4, 5 * H / 6); b = lin(2 * (S + 1) / 3, H); break;
        default: r = t; g = t; b = t; break;
        }
        table[i] = ColorWord(clampLevel(r), clampLevel(g), clampLevel(b));
    }
}

// Throws on a bad index, and so do GetColors, SetName, RemoveItem and Sample through it; GetName
// returns null instead.
const OwnedGradient& CGradientSet::At(int i) const
{
    if (i < 0 || i >= GetCount())
        throw std::out_of_range("gradient index");
    return m_entries[static_cast<size_t>(i)];
}

const uint32_t* CGradientSet::GetColors(int i) const
{
    return At(i).colors.data();
}

const char* CGradientSet::GetName(int i) const
{
    if (i < 0 || i >= GetCount())
        return nullptr;
    return m_entries[static_cast<size_t>(i)].item.name;
}

std::string CGradientSet::GetNameUtf8(int i) const
{
    const char* name = GetName(i);
    return name ? ov::Cp1251FieldToUtf8(name, sizeof(GRADIENT_FILE_ITEM::name)) : std::string();
}

void CGradientSet::SetName(int i, const std::string& text)
{
    At(i);
    char* name = m_entries[static_cast<size_t>(i)].item.name;
    // Clears the whole fixed field, so nothing of a longer old name stays behind a shorter one.
    std::memset(name, 0, sizeof(GRADIENT_FILE_ITEM::name));
    ov::Utf8ToCp1251Field(text, name, sizeof(GRADIENT_FILE_ITEM::name));
}

// Copies the caller's table at its own length without resampling; Sample passes over an entry
// shorter than the ramp size.
void CGradientSet::AddItem(const GRADIENT_FILE_ITEM& entry)
{
    m_entries.emplace_back(entry, entry.colors, entry.count);
}

void CGradientSet::RemoveItem(int i)
{
    At(i);
    m_entries.erase(m_entries.begin() + i);
}

// Fills the output so that position from takes the first colour and to the last, with positions
// outside held at the ends. With 256 colours, from 10 and to 61, the factor is 5 and position 20
// takes colour 50, or 205 when reversed. An entry shorter than the ramp leaves the colours already
// in the output.
void CGradientSet::Sample(int i, int reverse, int from, int to, int classes)
{
    const OwnedGradient& entry = At(i);
    const int r = m_rampSize;
    if (r < 1 || static_cast<int>(entry.colors.size()) < r)
        return;
    if (static_cast<int>(m_output.size()) < m_outputSize)
        m_output.resize(static_cast<size_t>(std::max(m_outputSize, 0)));
    auto pick = [&](int64_t idx) {
        if (reverse)
            idx = r - idx - 1;
        idx = std::clamp<int64_t>(idx, 0, r - 1);
        return entry.colors[static_cast<size_t>(idx)];
    };
    for (int j = 0; j < m_outputSize; ++j) {
        if (to <= from) {
            // An empty interval: the first colour up to it, the last after it.
            m_output[static_cast<size_t>(j)] = pick(j <= from ? 0 : r - 1);
            continue;
        }
        const double factor = static_cast<double>(r - 1) / (to - from);
        double idx = std::trunc((j - from) * factor);
        // Snaps to evenly spaced colours. Five classes over 256 colours give w = 64, so index 50
        // becomes trunc(82 / 64) * 64 = 64; the last class lands on 256, which pick holds to 255.
        if (classes > 0) {
            const int q = std::max(classes - 1, 1);
            const double w = static_cast<double>(r) / q;
            idx = std::trunc(std::trunc((idx + w / 2) / w) * w);
        }
        // Limited before the cast, since a very large double does not fit the integer; pick does
        // the final clamp.
        const double held = std::clamp(idx, -1.0, static_cast<double>(r));
        m_output[static_cast<size_t>(j)] = pick(static_cast<int64_t>(held));
    }
}

// The size given here also applies to later Sample calls. A new size replaces the buffer, so a
// pointer taken earlier from Output() must be fetched again.
void CGradientSet::SampleTo(int outputSize, int i, int reverse, int from, int to, int classes)
{
    if (outputSize != m_outputSize || m_output.empty()) {
        m_outputSize = std::max(outputSize, 0);
        m_output.assign(static_cast<size_t>(m_outputSize), 0);
    }
    Sample(i, reverse, from, to, classes);
}

void CGradientSet::SaveAll(Ckor_MainApp* app)
{
    CGradientStore store;
    for (const OwnedGradient& entry : m_entries)
        store.Append(entry.item, entry.colors.data(), static_cast<int>(entry.colors.size()));
    GRADIENT_FILE_HEADER header{};
    // The copy stops one byte short of the field in a zeroed header, which keeps the name
    // terminated.
    std::strncpy(header.name, "default", sizeof header.name - 1);
    header.count = GetCount();
    header.rampSize = m_rampSize;
    store.SaveFile(app, header);
}

CKeyGradient::CKeyGradient()
    : m_keys{ColorWord(0, 0, 0), ColorWord(255, 255, 255)}
{
    std::strncpy(m_gradient.item.name, "default", sizeof m_gradient.item.name - 1);
    m_gradient.SetColors(std::vector<uint32_t>(256));
    Compute();
}

void CKeyGradient::SetSize(int n)
{
    if (n < 1)
        return;
    if (m_gradient.colors.empty() || n != m_gradient.item.count)
        m_gradient.SetColors(std::vector<uint32_t>(static_cast<size_t>(n)));
    Compute();
}

// Discards the present key colours: all keys are reset to alternating black and white, starting
// with black. The minimum of 2 gives Compute at least one segment.
void CKeyGradient::SetKeys(int count)
{
    count = std::clamp(count, 2, 255);
    m_keys.resize(static_cast<size_t>(count));
    for (int i = 0; i < count; ++i)
        m_keys[static_cast<size_t>(i)] = i % 2 ? ColorWord(255, 255, 255) : ColorWord(0, 0, 0);
    Compute();
}

// Takes a colour reference with red in the low byte and stores a word with red in bits 16 to 23,
// where Compute reads it. GetKey returns the stored word, so passing its result back here would
// swap red and blue.
void CKeyGradient::SetKey(int i, uint32_t colorRef)
{
    i = std::clamp(i, 0, GetKeyCount() - 1);
    m_keys[static_cast<size_t>(i)] =
        ColorWord(static_cast<int>(colorRef & 0xFF), static_cast<int>((colorRef >> 8) & 0xFF),
                  static_cast<int>((colorRef >> 16) & 0xFF));
    Compute();
}

uint32_t CKeyGradient::GetKey(int i) const
{
    return m_keys[static_cast<size_t>(std::max(0, std::min(i, GetKeyCount() - 1)))];
}

// Blends between neighbouring keys over keys - 1 segments of whole entries; ten entries and four
// keys give entries 0 to 3, 4 to 6 and 7 to 9. A segment longer than one entry includes both of
// its keys, so an inner key can show twice, ending one segment and starting the next.
void CKeyGradient::Compute()
{
    const int64_t n = static_cast<int64_t>(m_gradient.colors.size());
    const int64_t m = GetKeyCount();
    if (n < 1 || m < 2)
        return;
    const int64_t segments = m - 1;
    auto channel = [](uint32_t word, int shift) { return static_cast<int64_t>((word >> shift) & 0xFF); };
    for (int64_t i = 0; i < n; ++i) {
        // The segment length s = n / (m - 1) is kept as the exact fraction, so that a key stands
        // where the real division puts it whatever the counts.
        const int64_t seg = std::min(i * segments / n, segments - 1);
        const int64_t first = (n * seg + segments - 1) / segments;
        const int64_t last = seg == segments - 1 ? n - 1 : (n * (seg + 1) + segments - 1) / segments - 1;
        const int64_t span = last - first;
        const int64_t offset = i - first;
        const uint32_t a = m_keys[static_cast<size_t>(seg)];
        const uint32_t b = m_keys[static_cast<size_t>(seg + 1)];
        uint32_t word;
        // A one-entry segment has no span to divide by, so it takes its starting key, or the end
        // key in the final segment.
        if (span <= 0) {
            word = seg == segments - 1 ? b : a;
        } else {
            int rgb[3];
            for (int c = 0; c < 3; ++c) {
                const int shift = 16 - 8 * c;
                rgb[c] = static_cast<int>(channel(a, shift) + ((channel(b, shift) - channel(a, shift)) * offset) / span);
            }
            word = ColorWord(rgb[0], rgb[1], rgb[2]);
        }
        m_gradient.colors[static_cast<size_t>(i)] = word;
    }
}

}  // namespace tones
