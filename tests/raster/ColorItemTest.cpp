// Colour items, the colours manager's history and the stored application colours; colour
// management checked against transicc.

#include <gtest/gtest.h>

#include <unistd.h>

#include <QObject>
#include <QVariant>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "ColorTestApp.h"
#include "raster/ColorItem.h"

namespace {

// The comparisons with transicc hold only while these are also the work profiles that the
// application under test uses.
const char* const kItemSrgb = "/usr/share/color/icc/sRGB.icc";
const char* const kItemCmyk = "/usr/share/color/icc/ghostscript/default_cmyk.icc";

// Sends one colour per line through transicc and returns one vector per line of numbers. A failed
// run gives an empty result, so callers must compare the sizes before indexing.
std::vector<std::vector<double>> RunTransicc(const std::string& args, const std::vector<std::vector<double>>& colours)
{
    const auto dir = std::filesystem::temp_directory_path();
    // The process id keeps test programs that run at the same time off each other's files.
    const std::string in = (dir / ("ov_item_transicc_in_" + std::to_string(::getpid()))).string();
    const std::string out = (dir / ("ov_item_transicc_out_" + std::to_string(::getpid()))).string();
    {
        // The inner scope closes the stream, so the whole input is on disk before transicc reads
        // it.
        std::ofstream f(in);
        for (const auto& c : colours) {
            for (double v : c)
                f << v << ' ';
            f << '\n';
        }
    }
    const int rc = std::system(("transicc -n " + args + " < " + in + " > " + out + " 2>/dev/null").c_str());
    std::vector<std::vector<double>> result;
    if (rc == 0) {
        std::ifstream f(out);
        std::string line;
        while (std::getline(f, line)) {
            std::istringstream ls(line);
            std::vector<double> v;
            double d;
            // Reading stops at the first word that isn't a number, so a line of plain text leaves
            // v empty and is skipped below.
            while (ls >> d)
                v.push_back(d);
            if (!v.empty())
                result.push_back(v);
        }
    }
    std::filesystem::remove(in);
    std::filesystem::remove(out);
    return result;
}

}  // namespace

// One item goes through most of the checks, and each setter replaces what the one before left, so
// the order of the blocks matters.
TEST(ColorItem, ConversionsAndEdgeCases)
{
    Ckor_ColorItem item;
    EXPECT_EQ(item.GetRGB(), 0u);
    EXPECT_EQ(item.GetStringColorMode(), "RGB");

    // Clamping, then trunc(255 c + 0.5).
    item.SetRGBValue(1.2, -0.1, 0.5);
    // Red is the lowest byte: 1.2 clamps to 1 and gives FF, -0.1 gives 00, and 0.5 gives
    // trunc(127.5 + 0.5) = 128 = 80 in the blue byte.
    EXPECT_EQ(item.GetRGB(), 0x8000FFu);

    item.SetRGB(0x336699, "swatch");
    EXPECT_EQ(item.GetLabel(), "swatch");
    double r, g, b;
    // The bytes are red 0x99 = 153, green 0x66 = 102 and blue 0x33 = 51. All are multiples of 51,
    // so web rounding leaves them alone: 153 / 255 = 0.6.
    item.GetRGBWebValues(&r, &g, &b);
    EXPECT_DOUBLE_EQ(r, 0.6);
    EXPECT_DOUBLE_EQ(g, 0.4);
    EXPECT_DOUBLE_EQ(b, 0.2);
    EXPECT_EQ(item.GetRGBWeb(), 0x336699u);
    // Setting a colour without a label clears the old one.
    item.SetRGB(0x336699);
    EXPECT_TRUE(item.GetLabel().empty());

    // Web rounding of single channels.
    for (auto [in, out] : {std::pair{25u, 0u}, {26u, 51u}, {229u, 204u}, {230u, 255u}}) {
        // Web levels are 51 apart, so the borders lie halfway: 25 falls to 0 and 26 rises to 51,
        // while 229 falls to 204 and 230 rises to 255. Only the red byte is set, hence the mask.
        item.SetRGB(in);
        EXPECT_EQ(item.GetRGBWeb() & 0xff, out) << in;
    }

    // A grey item.
    item.SetBrightness(0.5);
    fncMath::CMYK plain{};
    // The item has no application and so no profiles; its CMYK must equal the plain formula
    // exactly.
    fncMath::RGBtoCMYK(0.5, 0.5, 0.5, plain.cyan, plain.magenta, plain.yellow, plain.black);
    const fncMath::CMYK c = item.GetCMYK();
    EXPECT_EQ(c.cyan, plain.cyan);
    EXPECT_EQ(c.black, plain.black);
    const fncMath::HSB hsb = item.GetHSB();
    EXPECT_EQ(hsb.hue, 0.0);
    EXPECT_EQ(hsb.saturation, 0.0);
    EXPECT_DOUBLE_EQ(hsb.brightness, 0.5);
    EXPECT_NEAR(item.GetBrightness(), 0.5, 1e-6);

    // Mode names.
    const char* names[] = {"", "Gray", "RGB", "HSB", "HLS", "Lab", "CMYK", ""};
    // Modes 1 to 6 have names; 0 and 7, just outside, give an empty string.
    for (int m = 0; m <= 7; ++m)
        EXPECT_EQ(Ckor_ColorItem::GetStringColorMode(m), names[m]) << m;

    // SetColorMode to the current mode or to an unknown one keeps the components bit for bit.
    item.SetHSB({200.0, 0.3, 0.7});
    const double* comp = item.GetComponents();
    // Copied out, because the components are compared again after the mode has been changed.
    const double saved[4] = {comp[0], comp[1], comp[2], comp[3]};
    item.SetColorMode(3);
    EXPECT_EQ(std::memcmp(saved, item.GetComponents(), sizeof saved), 0);
    // An unknown mode is still stored: the name becomes empty and the colour reads as 0, though
    // the components remain.
    item.SetColorMode(7);
    EXPECT_EQ(std::memcmp(saved, item.GetComponents(), sizeof saved), 0);
    EXPECT_EQ(item.GetStringColorMode(), "");
    EXPECT_EQ(item.GetRGB(), 0u);

    // Through every model and back to RGB.
    for (int m = 3; m <= 6; ++m) {
        // A new item for each model keeps rounding from adding up. Mode 1 is left out because grey
        // can't give the colour back; it is checked below.
        Ckor_ColorItem x;
        x.SetRGBValue(0.8, 0.3, 0.55);
        x.SetColorMode(m);
        EXPECT_EQ(x.GetColorMode(), m);
        x.SetColorMode(2);
        EXPECT_NEAR(x.GetComponents()[0], 0.8, 1e-4) << m;
        EXPECT_NEAR(x.GetComponents()[1], 0.3, 1e-4) << m;
        EXPECT_NEAR(x.GetComponents()[2], 0.55, 1e-4) << m;
    }
    Ckor_ColorItem grey;
    grey.SetRGBValue(0.2, 0.4, 0.6);
    grey.SetColorMode(1);
    // Going to grey puts the brightness into the first component and clears the second.
    EXPECT_NEAR(grey.GetComponents()[0], fncMath::GetBrigtness(0.2, 0.4, 0.6), 1e-12);
    EXPECT_EQ(grey.GetComponents()[1], 0.0);
}

TEST(ColorItem, FlatImage)
{
    Ckor_ColorItem item;
    item.SetCMYK({0.1, 0.2, 0.3, 0.4}, "Голубой");
    COLOR_ITEM_DATA d;
    // The filler shows which bytes GetData writes and which it leaves alone.
    std::memset(&d, 0xAB, sizeof d);
    item.GetData(&d);
    EXPECT_EQ(d.colorMode, 6);
    // The seven letters take one byte each in the flat form, not two as in UTF-8, so the closing
    // zero is at index 7.
    EXPECT_EQ(d.label[7], 0);
    EXPECT_EQ(static_cast<uint8_t>(d.label[255]), 0);
    EXPECT_EQ(static_cast<uint8_t>(d.label[256]), 0xAB) << "the last four label bytes stay the caller's";
    double k;
    // The components start at byte 264, so the fourth, black, is at 264 + 3 * 8 = 288.
    std::memcpy(&k, reinterpret_cast<const char*>(&d) + 288, 8);
    EXPECT_EQ(k, 0.4);
    Ckor_ColorItem back;
    back.SetData(&d);
    EXPECT_EQ(back.GetLabel(), "Голубой");
    EXPECT_EQ(back.GetColorMode(), 6);
    EXPECT_EQ(back.GetComponents()[3], 0.4);

    // 300 characters are cut to 255; a full 256-byte label without a zero reads 256 bytes.
    item.SetLabel(std::string(300, 'x'));
    item.GetData(&d);
    back.SetData(&d);
    EXPECT_EQ(back.GetLabel().size(), 255u);
    // Fills all 260 label bytes, so no zero ends the text and the reader's own limit of 256 has
    // to.
    std::memset(d.label, 'y', 260);
    back.SetData(&d);
    EXPECT_EQ(back.GetLabel(), std::string(256, 'y'));
    // A null label counts as an empty one; the cast names the pointer type for the call.
    item.SetLabel(static_cast<const char*>(nullptr));
    EXPECT_TRUE(item.GetLabel().empty());
}

TEST(ColorsManager, History)
{
    Ckor_ColorsManager m;
    EXPECT_EQ(m.CheckUndo(), 0);
    EXPECT_EQ(m.CheckRedo(), 0);
    // With nothing recorded, both calls leave the colours as they are.
    m.Undo();
    m.Redo();
    EXPECT_EQ(m.GetForegroundColor()->GetRGB(), 0u);

    Ckor_ColorItem c;
    // A history entry holds both colours, so they are compared together.
    auto pair = [&] { return std::make_pair(m.GetForegroundColor()->GetRGB(), m.GetBackgroundColor()->GetRGB()); };
    c.SetRGB(0x0000AA);
    m.SetForegroundColor(&c);  // A
    // The first change becomes entry 0, and the state before it isn't kept, so there is nothing to
    // go back to yet.
    EXPECT_EQ(m.CheckUndo(), 0);
    EXPECT_EQ(m.CheckRedo(), 0);
    c.SetRGB(0x00BB00);
    m.SetBackgroundColor(&c);  // B
    EXPECT_EQ(m.CheckUndo(), 1);
    EXPECT_EQ(m.CheckRedo(), 0);
    c.SetRGB(0xCC0000);
    m.SetForegroundColor(&c);  // C
    const auto pairB = std::make_pair(0x0000AAu, 0x00BB00u);
    // The entries are A, B and C; this steps from C at position 2 to B at position 1.
    m.Undo();
    EXPECT_EQ(pair(), pairB);
    EXPECT_EQ(m.CheckRedo(), 1);
    // A change after an undo: the next undo goes back to B, never to the undone C.
    c.SetRGB(0x123456);
    // D takes the place of the undone C, leaving A, B and D, so nothing is left to redo.
    m.SetBackgroundColor(&c);  // D
    EXPECT_EQ(m.CheckRedo(), 0);
    m.Undo();
    EXPECT_EQ(pair(), pairB);
    m.Undo();
    m.Undo();  // at entry 0 the colours of entry 0 are set again
    // Entry A was recorded before any background was set, hence the 0.
    EXPECT_EQ(pair(), std::make_pair(0x0000AAu, 0u));
    EXPECT_EQ(m.GetHistory().GetPosition(), 0);

    // The active colour.
    m.SetActive(5);
    // 5 is not accepted as an active colour, so the foreground stays active.
    EXPECT_EQ(m.GetActive(), 0);
    EXPECT_EQ(m.GetActiveColor(), m.GetForegroundColor());
    m.SetActive(1);
    c.SetRGB(0x777777);
    m.SetActiveColor(&c);
    EXPECT_EQ(m.GetBackgroundColor()->GetRGB(), 0x777777u);
    m.SetActiveBook(-4);
    // The book number is kept as given, even when negative.
    EXPECT_EQ(m.GetActiveBook(), -4);

    // 33 recordings keep 32 entries, the first one gone.
    Ckor_ColorsManager full;
    // Records the colours 0 to 32. The last one pushes out colour 0, so the oldest entry left is 1
    // and the position is 31.
    for (int i = 0; i < 33; ++i) {
        c.SetRGB(static_cast<uint32_t>(i));
        full.SetForegroundColor(&c);
    }
    EXPECT_EQ(full.GetHistory().GetCount(), 32);
    EXPECT_EQ(full.GetHistory().GetPosition(), 31);
    // More undos than there are entries: the extra ones stay at the oldest.
    for (int i = 0; i < 40; ++i)
        full.Undo();
    EXPECT_EQ(full.GetForegroundColor()->GetRGB(), 1u);
}

TEST(ColorItem, AssignmentKeepsTheApplication)
{
    ColorTestApp app;
    app.profile->SetColorManegment(1);
    Ckor_ColorItem managed(&app);
    managed.SetCMYK({0.6, 0.1, 0.0, 0.1});
    Ckor_ColorItem plain;
    // Assignment copies the colour but not the application. The same CMYK values then convert by
    // formula in plain and through the profiles in managed, while the copy constructor below takes
    // the application too.
    plain = managed;
    EXPECT_EQ(plain.GetApp(), nullptr);
    double r, g, b;
    fncMath::CMYKtoRGB(0.6, 0.1, 0.0, 0.1, r, g, b);
    double pr, pg, pb;
    plain.GetRGBValues(&pr, &pg, &pb);
    EXPECT_EQ(pr, r);
    EXPECT_EQ(pg, g);
    managed.GetRGBValues(&pr, &pg, &pb);
    EXPECT_GT(std::abs(pr - r) + std::abs(pg - g) + std::abs(pb - b), 0.01) << "the profile changes the colour";
    Ckor_ColorItem copy(managed);
    EXPECT_EQ(copy.GetApp(), &app);
}

// With colour management on, RGB to CMYK and back go through the work profiles as transicc does.
TEST(ColorItem, ManagedColoursMatchTransicc)
{
    ASSERT_TRUE(std::filesystem::exists(kItemSrgb)) << "install icc-profiles-free";
    ColorTestApp app;
    app.profile->SetColorManegment(1);
    // A fixed seed makes the run repeatable, so a failure can be reproduced.
    std::mt19937 rng(21);
    std::uniform_int_distribution<int> byte(0, 255);
    std::uniform_int_distribution<int> percent(0, 100);
    std::vector<std::vector<double>> rgbIn, cmykIn;
    for (int i = 0; i < 50; ++i) {
        // transicc takes RGB as 0..255 and CMYK as 0..100, while the items work in 0..1; the loops
        // below divide on the way in and multiply on the way out.
        rgbIn.push_back({double(byte(rng)), double(byte(rng)), double(byte(rng))});
        cmykIn.push_back({double(percent(rng)), double(percent(rng)), double(percent(rng)), double(percent(rng))});
    }
    // Here -t0 asks for the perceptual intent, number 0.
    const auto cmykRef = RunTransicc(std::string("-t0 -i") + kItemSrgb + " -o" + kItemCmyk, rgbIn);
    const auto rgbRef = RunTransicc(std::string("-t0 -i") + kItemCmyk + " -o" + kItemSrgb, cmykIn);
    // The loops below index the reference by the input's position, so a missing tool must stop the
    // test here.
    ASSERT_EQ(cmykRef.size(), rgbIn.size()) << "transicc (liblcms2-utils) did not run";
    ASSERT_EQ(rgbRef.size(), cmykIn.size());
    double worstCmyk = 0, worstRgb = 0;
    for (size_t i = 0; i < rgbIn.size(); ++i) {
        Ckor_ColorItem item(&app);
        item.SetRGBValue(rgbIn[i][0] / 255, rgbIn[i][1] / 255, rgbIn[i][2] / 255);
        const fncMath::CMYK c = item.GetCMYK();
        const double got[4] = {c.cyan, c.magenta, c.yellow, c.black};
        for (int k = 0; k < 4; ++k)
            worstCmyk = std::max(worstCmyk, std::abs(got[k] * 100 - cmykRef[i][k]));
    }
    for (size_t i = 0; i < cmykIn.size(); ++i) {
        Ckor_ColorItem item(&app);
        item.SetCMYK({cmykIn[i][0] / 100, cmykIn[i][1] / 100, cmykIn[i][2] / 100, cmykIn[i][3] / 100});
        double v[3];
        item.GetRGBValues(&v[0], &v[1], &v[2]);
        // transicc can print values outside 0..255, so the reference is clamped before it is
        // compared.
        for (int k = 0; k < 3; ++k)
            worstRgb = std::max(worstRgb, std::abs(v[k] * 255 - std::clamp(rgbRef[i][k], 0.0, 255.0)));
    }
    // The limits are half a percent of ink and one step of 255.
    EXPECT_LE(worstCmyk, 0.5);
    EXPECT_LE(worstRgb, 1.0);

    // Screen colours go through the RGB display transform once there is a display profile.
    QObject frame;
    // The display uses the same sRGB file, so the transform should change next to nothing, and
    // each of the three bytes may differ by 1 at most.
    frame.setProperty("displayProfile", QString(kItemSrgb));
    app.profile->SetMainFrame(&frame);
    Ckor_ColorItem item(&app);
    item.SetRGB(0x4080C0);
    const uint32_t scr = item.GetScrColor();
    for (int s = 0; s < 24; s += 8)
        EXPECT_LE(std::abs(int((scr >> s) & 0xff) - int((0x4080C0u >> s) & 0xff)), 1);
}

// First start on an empty settings tree, and a CMYK foreground with a long Cyrillic label over
// a restart.
TEST(ColorsManager, StoredColours)
{
    ColorTestApp app;
    // Loading from an empty tree also writes the two default items, which are checked next.
    app.manager->LoadSettings(&app);
    const char* section = "AppVariablesSection\\AppColor";
    for (const char* name : {"Foreground", "Background"}) {
        Ckor_AttributeValue* v = app.settings.Item(section, name);
        ASSERT_NE(v, nullptr) << name;
        EXPECT_EQ(v->GetType(), 0u);
        // Two 16-bit fields, 260 label bytes and four doubles: 4 + 260 + 32 = 296.
        EXPECT_EQ(v->GetSize(), 296u);
        EXPECT_EQ(v->GetOptions(), 4u);
    }
    EXPECT_EQ(app.manager->GetForegroundColor()->GetRGB(), 0xFFFFFFu);
    EXPECT_EQ(app.manager->GetBackgroundColor()->GetRGB(), 0u);
    // The loaded colours form the first history entry, so there is nothing to undo after a start.
    EXPECT_EQ(app.manager->GetHistory().GetCount(), 1);
    EXPECT_EQ(app.manager->GetHistory().GetPosition(), 0);
    // Model 2 and 1.0 at offsets 264, 272 and 280 of the foreground's bytes.
    const auto* fg = static_cast<const uint8_t*>(app.settings.Item(section, "Foreground")->GetData());
    EXPECT_EQ(fg[0], 2);
    for (int off : {264, 272, 280}) {
        double v;
        std::memcpy(&v, fg + off, 8);
        EXPECT_EQ(v, 1.0) << off;
    }

    // 255 Cyrillic characters: one byte each in Windows-1251.
    std::string label;
    // Two different letters in turn, so a shifted or repeated byte would show. The text is 510
    // bytes in UTF-8 but 255 in the stored form, the longest label that still leaves room for the
    // closing zero.
    for (int i = 0; i < 255; ++i)
        label += i % 2 ? "Ж" : "я";
    Ckor_ColorItem c;
    c.SetCMYK({0.1, 0.2, 0.3, 0.4}, label);
    app.manager->SetForegroundColor(&c);
    app.manager->SaveSettings(&app);
    const auto* bytes = static_cast<const uint8_t*>(app.settings.Item(section, "Foreground")->GetData());
    // iconv reads the stored label bytes back as the same text.
    const auto file = std::filesystem::temp_directory_path() / ("ov_label_" + std::to_string(::getpid()));
    {
        std::ofstream f(file, std::ios::binary);
        // Skips the 4 bytes before the label and leaves out the closing zero.
        f.write(reinterpret_cast<const char*>(bytes + 4), 255);
    }
    std::string decoded;
    // If iconv can't be started, decoded stays empty and the comparison below fails.
    if (FILE* p = ::popen(("iconv -f CP1251 -t UTF-8 " + file.string()).c_str(), "r")) {
        char buf[1024];
        size_t n;
        while ((n = std::fread(buf, 1, sizeof buf, p)) > 0)
            decoded.append(buf, n);
        ::pclose(p);
    }
    std::filesystem::remove(file);
    EXPECT_EQ(decoded, label);

    // A second manager that reads the same settings plays the part of the restarted program.
    Ckor_ColorsManager restarted(&app);
    restarted.LoadSettings(&app);
    const Ckor_ColorItem* f = restarted.GetForegroundColor();
    EXPECT_EQ(f->GetColorMode(), 6);
    EXPECT_EQ(f->GetLabel(), label);
    EXPECT_EQ(f->GetComponents()[3], 0.4);

    // A shorter stored value only replaces the bytes it has.
    app.settings.Remove(section, "Background");
    Ckor_AttributeValue* shortItem = app.settings.Add(section, "Background", 0, 4, 4);
    // Only the first 4 bytes are stored: mode 6 and the reserved field 9. The components lie
    // beyond them and stay 0.
    const int16_t head[2] = {6, 9};
    shortItem->SetData(head, 4, 0);
    Ckor_ColorsManager third(&app);
    third.LoadSettings(&app);
    EXPECT_EQ(third.GetBackgroundColor()->GetColorMode(), 6);
    EXPECT_EQ(third.GetBackgroundColor()->GetReserved(), 9);
    EXPECT_EQ(third.GetBackgroundColor()->GetComponents()[0], 0.0);
}
