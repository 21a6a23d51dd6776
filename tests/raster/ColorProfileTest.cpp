// The main colour profile and layer profiles: default work profiles, the CMYK search, rebuilds,
// the layer switch, profile names and the stored settings; bitmap translation against tificc.

#include <gtest/gtest.h>

#include <gdal.h>
#include <lcms2.h>
#include <unistd.h>

#include <QObject>
#include <QVariant>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "ColorTestApp.h"
#include "raster/ColorProfile.h"

namespace fs = std::filesystem;

namespace {

const char* const kSystemDir = "/usr/share/color/icc";
const char* const kSrgb = "/usr/share/color/icc/sRGB.icc";
const char* const kCmyk = "/usr/share/color/icc/ghostscript/default_cmyk.icc";

std::string Shell(const std::string& cmd)
{
    std::string out;
    if (FILE* p = ::popen(cmd.c_str(), "r")) {
        char buf[512];
        while (std::fgets(buf, sizeof buf, p) != nullptr)
            out += buf;
        ::pclose(p);
    }
    while (!out.empty() && (out.back() == '\n' || out.back() == '\r'))
        out.pop_back();
    return out;
}

struct TempDir {
    fs::path path;
    TempDir()
    {
        path = fs::temp_directory_path() / ("ov_color_" + std::to_string(::getpid()) + "_" + std::to_string(counter++));
        fs::remove_all(path);
        fs::create_directories(path);
    }
    ~TempDir() { fs::remove_all(path); }
    static inline int counter = 0;
};

// Keeps the colour folder a test moved and puts it back.
struct ColorDirScope {
    explicit ColorDirScope(const std::string& dir) { ov::SetColorDirectory(dir); }
    ~ColorDirScope() { ov::SetColorDirectory(kSystemDir); }
};

}  // namespace

TEST(ColorProfile, DefaultsFromTheSystemFolders)
{
    ASSERT_TRUE(fs::exists(kSrgb)) << "install icc-profiles-free";
    ASSERT_TRUE(fs::exists(kCmyk)) << "install libgs-common";
    Ckor_MainColorProfile main;
    EXPECT_EQ(main.GetColorManagment(), -1);
    EXPECT_EQ(main.IsColorManagment(), 0);
    EXPECT_EQ(main.GetIntent(), 0u);
    EXPECT_EQ(main.GetFlag(), 3u);
    std::string rgb, cmyk;
    main.GetWorkFileProfile(2, rgb);
    main.GetWorkFileProfile(6, cmyk);
    EXPECT_EQ(rgb, kSrgb);
    // The search order of the shell: "*.icc" in the folder and then one level of sub-folders,
    // names in byte order, the first whose header says CMYK at byte 16.
    const std::string shell = Shell(
        "cd /usr/share/color/icc && LC_ALL=C; for f in $( (ls -1 | LC_ALL=C sort; for d in $(ls -1 | LC_ALL=C sort);"
        " do [ -d \"$d\" ] && ls -1 \"$d\" | LC_ALL=C sort | sed \"s|^|$d/|\"; done) | grep -i '\\.icc$'); do"
        " [ -f \"$f\" ] && [ \"$(dd if=$f bs=1 skip=16 count=4 2>/dev/null)\" = CMYK ] && echo /usr/share/color/icc/$f"
        " && break; done");
    EXPECT_EQ(cmyk, shell);
    EXPECT_EQ(cmyk, kCmyk);
    EXPECT_NE(main.GetWorkProfile(2), nullptr);
    EXPECT_NE(main.GetWorkProfile(6), nullptr);
    EXPECT_NE(main.GetRGBToCMYKTransform(), nullptr);
    EXPECT_NE(main.GetCMYKToRGBTransform(), nullptr);
    // No display profile yet: no display transforms.
    EXPECT_EQ(main.GetTransform(2), nullptr);
    EXPECT_EQ(main.GetTransform(6), nullptr);
    for (int kind : {0, 1, 3, 4, 5, 7}) {
        std::string file = "x";
        main.GetWorkFileProfile(kind, file);
        EXPECT_TRUE(file.empty()) << kind;
        EXPECT_EQ(main.GetWorkProfile(kind), nullptr) << kind;
        EXPECT_EQ(main.GetTransform(kind), nullptr) << kind;
    }

    // The main window stand-in names the display profile.
    QObject frame;
    frame.setProperty("displayProfile", QString(kSrgb));
    main.SetMainFrame(&frame);
    EXPECT_NE(main.GetDisplayProfile(), nullptr);
    EXPECT_NE(main.GetTransform(2), nullptr);
    EXPECT_NE(main.GetTransform(6), nullptr);

    // Intent changes take effect only at the next rebuild.
    HTRANSFORM before = main.GetRGBToCMYKTransform();
    main.SetIntent(1);
    EXPECT_EQ(main.GetRGBToCMYKTransform(), before);

    // A missing file: the name is kept, the profile and every transform that needs it are gone.
    main.SetProfile(6, "/nonexistent/profile.icc");
    std::string stored;
    main.GetWorkFileProfile(6, stored);
    EXPECT_EQ(stored, "/nonexistent/profile.icc");
    EXPECT_EQ(main.GetWorkProfile(6), nullptr);
    EXPECT_EQ(main.GetTransform(6), nullptr);
    EXPECT_EQ(main.GetRGBToCMYKTransform(), nullptr);
    EXPECT_EQ(main.GetCMYKToRGBTransform(), nullptr);
    EXPECT_NE(main.GetTransform(2), nullptr);
    main.CloseAll();
    EXPECT_EQ(main.GetDisplayProfile(), nullptr);
    EXPECT_EQ(main.GetTransform(2), nullptr);
}

TEST(ColorProfile, CmykSearchOrder)
{
    TempDir dir;
    auto copy = [&](const char* from, const fs::path& to) {
        fs::create_directories(to.parent_path());
        fs::copy_file(from, dir.path / to);
    };
    std::string found;
    {
        ColorDirScope scope(dir.path.string());
        Ckor_MainColorProfile main;
        EXPECT_EQ(main.FindCMYKProfile(found), 0);
        EXPECT_TRUE(found.empty());
        std::string cmyk = "x";
        main.GetWorkFileProfile(6, cmyk);
        EXPECT_TRUE(cmyk.empty());
        EXPECT_EQ(main.GetRGBToCMYKTransform(), nullptr);
    }
    // A ".icm" CMYK profile is found when no ".icc" passes; a damaged ".icc" is skipped.
    copy(kCmyk, dir.path / "z.ICM");
    std::ofstream(dir.path / "a_broken.icc") << "not a profile at all, just some bytes";
    copy(kSrgb, dir.path / "b_rgb.icc");
    {
        ColorDirScope scope(dir.path.string());
        Ckor_MainColorProfile main;
        EXPECT_EQ(main.FindCMYKProfile(found), 1);
        EXPECT_EQ(found, (dir.path / "z.ICM").string());
    }
    // A ".icc" CMYK profile of a sub-folder goes before any ".icm"; the folder's own files
    // go before the sub-folders'; the extension is compared without case.
    copy(kCmyk, dir.path / "sub" / "c.Icc");
    {
        ColorDirScope scope(dir.path.string());
        Ckor_MainColorProfile main;
        EXPECT_EQ(main.FindCMYKProfile(found), 1);
        EXPECT_EQ(found, (dir.path / "sub" / "c.Icc").string());
    }
    copy(kCmyk, dir.path / "c_cmyk.icc");
    {
        ColorDirScope scope(dir.path.string());
        Ckor_MainColorProfile main;
        EXPECT_EQ(main.FindCMYKProfile(found), 1);
        EXPECT_EQ(found, (dir.path / "c_cmyk.icc").string());
    }
}

TEST(ColorProfile, NamesAndTags)
{
    std::string desc;
    EXPECT_EQ(Ckor_MainColorProfile::IsColorProfileTag(kSrgb, 0x52474220, desc), 1);
    EXPECT_FALSE(desc.empty());
    EXPECT_EQ(Ckor_MainColorProfile::IsColorProfileTag(kSrgb, 0x434D594B, desc), 0);
    EXPECT_TRUE(desc.empty());
    EXPECT_EQ(Ckor_MainColorProfile::IsColorProfileTag("/nonexistent.icc", 0x52474220, desc), 0);

    // The description of a version-2 profile; a version-4 profile's multi-language record leaves
    // the caller's text alone; a null handle empties it.
    HPROFILE v2 = Ckor_MainColorProfile::OpenProfile(kSrgb);
    std::string name = "unchanged";
    Ckor_MainColorProfile::GetProfileName(v2, name);
    char ref[256] = {};
    cmsGetProfileInfoASCII(v2, cmsInfoDescription, "en", "US", ref, sizeof ref);
    EXPECT_EQ(name, ref);
    cmsCloseProfile(v2);
    HPROFILE v4 = cmsCreate_sRGBProfile();
    name = "unchanged";
    Ckor_MainColorProfile::GetProfileName(v4, name);
    EXPECT_EQ(name, "unchanged");
    cmsCloseProfile(v4);
    Ckor_MainColorProfile::GetProfileName(nullptr, name);
    EXPECT_TRUE(name.empty());
}

TEST(ColorProfile, LayerProfileFollowsTheMainMode)
{
    ColorTestApp app;
    QObject frame;
    frame.setProperty("displayProfile", QString(kSrgb));
    app.profile->SetMainFrame(&frame);

    struct Case {
        int mode, layerSwitch, expected;
    };
    const Case cases[] = {{-1, 1, 0}, {-1, 0, 0}, {1, 0, 1}, {1, 1, 1}, {0, 0, 0}, {0, 1, 1}, {5, 1, 1}};
    for (const Case& c : cases) {
        Ckor_Profile layer;
        layer.Init(&app, 2);
        app.profile->SetColorManegment(c.mode);
        layer.SetColorManegment(c.layerSwitch);
        EXPECT_EQ(layer.IsColorManagment(), c.expected) << c.mode << " " << c.layerSwitch;
    }
    Ckor_Profile orphan;
    orphan.Init(nullptr, 2);
    EXPECT_EQ(orphan.IsColorManagment(), 0);
    EXPECT_EQ(orphan.GetHProfile(), nullptr);

    // RGB and CMYK layers get a copy of the work profile and a display transform; the other
    // modes get neither.
    for (int mode = 1; mode <= 6; ++mode) {
        Ckor_Profile layer;
        layer.Init(&app, mode);
        const bool has = mode == 2 || mode == 6;
        EXPECT_EQ(layer.GetHProfile() != nullptr, has) << mode;
        EXPECT_EQ(layer.GetTransform() != nullptr, has) << mode;
        if (has) {
            EXPECT_NE(layer.GetHProfile(), app.profile->GetWorkProfile(mode)) << "a copy, not the main handle";
        }
        std::string file = "x";
        layer.GetFileProfile(file);
        EXPECT_TRUE(file.empty());
    }

    Ckor_Profile layer;
    layer.Init(&app, 6);
    HTRANSFORM toRgb = layer.CreateCTransform(2);
    EXPECT_NE(toRgb, nullptr);
    Ckor_Profile::DeleteCTransform(toRgb);
    Ckor_Profile::DeleteCTransform(nullptr);
    EXPECT_EQ(layer.CreateCTransform(3), nullptr);
    // A file that does not open leaves the layer without a profile and answers 0.
    EXPECT_EQ(layer.SetProfile(std::string("/nonexistent.icc")), 0);
    EXPECT_EQ(layer.GetHProfile(), nullptr);
    EXPECT_EQ(layer.GetTransform(), nullptr);
    EXPECT_EQ(layer.SetProfile(std::string(kSrgb)), 1);
    std::string file;
    layer.GetFileProfile(file);
    EXPECT_EQ(file, kSrgb);
    EXPECT_NE(layer.GetTransform(), nullptr);
    layer.SetIntent(2, 0);
    HTRANSFORM kept = layer.GetTransform();
    EXPECT_EQ(layer.GetTransform(), kept);
    layer.SetFlag(1, 1);
    EXPECT_NE(layer.GetTransform(), nullptr);
    EXPECT_EQ(Ckor_Profile::GetCopyProfile(nullptr), nullptr);
}

TEST(ColorProfile, SettingsItems)
{
    ColorTestApp app;
    Ckor_MainColorProfile& main = *app.profile;
    std::string rgb, cmyk;
    main.GetWorkFileProfile(2, rgb);
    main.GetWorkFileProfile(6, cmyk);
    main.LoadSettings(&app);
    const char* section = "AppVariablesSection\\ColorProfile";
    struct Item {
        const char* name;
        uint32_t type;
        std::string value;
    };
    const Item items[] = {{"CMS", 3, "-1"}, {"Intent", 3, "0"}, {"Flag", 3, "3"}, {"RGBProfile", 11, rgb},
                          {"CMYKProfile", 11, cmyk}};
    for (const Item& it : items) {
        Ckor_AttributeValue* v = app.settings.Item(section, it.name);
        ASSERT_NE(v, nullptr) << it.name;
        EXPECT_EQ(v->GetType(), it.type) << it.name;
        EXPECT_EQ(v->GetOptions(), 4u) << it.name;
        EXPECT_EQ(v->GetString(), it.value) << it.name;
    }
    // Stored values come back; a long path is stored cut to 255 characters.
    app.settings.Item(section, "CMS")->SetInt(1, 0);
    app.settings.Item(section, "Intent")->SetInt(2, 0);
    app.settings.Item(section, "CMYKProfile")->SetString("/gone/away.icc", 0);
    Ckor_MainColorProfile other;
    other.LoadSettings(&app);
    EXPECT_EQ(other.GetColorManagment(), 1);
    EXPECT_EQ(other.GetIntent(), 2u);
    EXPECT_EQ(other.GetWorkProfile(6), nullptr);
    std::string kept;
    other.GetWorkFileProfile(6, kept);
    EXPECT_EQ(kept, "/gone/away.icc");
    other.SetProfile(2, "/" + std::string(300, 'p'));
    other.SaveSettings(&app);
    EXPECT_EQ(app.settings.Item(section, "RGBProfile")->GetString().size(), 255u);
    EXPECT_EQ(app.settings.Item(section, "CMYKProfile")->GetString(), "/gone/away.icc");
}

// A new object makes its default profiles when first asked, yet gives what making them at
// construction and then reading the settings gives: the settings' files, and transforms made
// with the construction's intent even when the settings name another. Each colour through each
// transform is compared.
TEST(ColorProfile, DefaultsMadeWhenFirstAskedEqualThoseMadeAtOnce)
{
    ColorTestApp app;
    const char* section = "AppVariablesSection\\ColorProfile";
    app.profile->LoadSettings(&app);
    app.settings.Item(section, "Intent")->SetInt(3, 0);
    app.settings.Item(section, "Flag")->SetInt(0, 0);
    app.settings.Item(section, "RGBProfile")->SetString(kSrgb, 0);

    // Every colour through the work transforms, and the files and profiles, alike.
    const auto expectSame = [](const Ckor_MainColorProfile& a, const Ckor_MainColorProfile& b) {
        for (int kind : {2, 6}) {
            std::string fa, fb;
            a.GetWorkFileProfile(kind, fa);
            b.GetWorkFileProfile(kind, fb);
            EXPECT_EQ(fa, fb) << kind;
            EXPECT_EQ(a.GetWorkProfile(kind) != nullptr, b.GetWorkProfile(kind) != nullptr) << kind;
        }
        const HTRANSFORM pairs[][2] = {{a.GetRGBToCMYKTransform(), b.GetRGBToCMYKTransform()},
                                       {a.GetCMYKToRGBTransform(), b.GetCMYKToRGBTransform()}};
        for (const auto& pair : pairs) {
            ASSERT_NE(pair[0], nullptr);
            ASSERT_NE(pair[1], nullptr);
            void* ta = ov::SingleColorTransform(pair[0]);
            void* tb = ov::SingleColorTransform(pair[1]);
            ASSERT_NE(ta, nullptr);
            ASSERT_NE(tb, nullptr);
            for (uint16_t v : {uint16_t(0), uint16_t(0x2000), uint16_t(0x8000), uint16_t(0xC000), uint16_t(0xFFFF)}) {
                const uint16_t in[4] = {v, uint16_t(0xFFFF - v), uint16_t(v / 2), uint16_t(v / 3)};
                uint16_t outA[4] = {};
                uint16_t outB[4] = {};
                cmsDoTransform(ta, in, outA, 1);
                cmsDoTransform(tb, in, outB, 1);
                EXPECT_EQ(0, std::memcmp(outA, outB, sizeof outA)) << v;
            }
        }
    };

    // Construction's defaults (intent 0), then the settings (intent 3).
    Ckor_MainColorProfile atOnce;
    ASSERT_NE(atOnce.GetWorkProfile(2), nullptr);
    atOnce.LoadSettings(&app);
    Ckor_MainColorProfile deferred;
    deferred.LoadSettings(&app);
    EXPECT_EQ(deferred.GetIntent(), 3u);
    {
        SCOPED_TRACE("construction");
        expectSame(atOnce, deferred);
    }

    // Defaults asked for with intent 3, and the intent changed before anything needs them.
    Ckor_MainColorProfile askedAtOnce;
    askedAtOnce.LoadSettings(&app);
    askedAtOnce.SetDefaultProfiles();
    ASSERT_NE(askedAtOnce.GetWorkProfile(6), nullptr);
    askedAtOnce.SetIntent(0);
    Ckor_MainColorProfile askedLater;
    askedLater.LoadSettings(&app);
    askedLater.SetDefaultProfiles();
    askedLater.SetIntent(0);
    {
        SCOPED_TRACE("asked for");
        expectSame(askedAtOnce, askedLater);
    }

    // The intents made a difference: white with absolute colorimetric is not the paper white.
    const uint16_t white[3] = {0xFFFF, 0xFFFF, 0xFFFF};
    uint16_t intent0[4] = {};
    uint16_t intent3[4] = {};
    cmsDoTransform(ov::SingleColorTransform(deferred.GetRGBToCMYKTransform()), white, intent0, 1);
    cmsDoTransform(ov::SingleColorTransform(askedLater.GetRGBToCMYKTransform()), white, intent3, 1);
    EXPECT_NE(0, std::memcmp(intent0, intent3, sizeof intent0));
}

// A CMYK picture translated by a layer-style transform equals tificc's output within 1, and
// sRGB to sRGB moves an RGB picture by at most 1.
TEST(ColorProfile, BitmapTranslationMatchesTificc)
{
    TempDir dir;
    const std::string src = (dir.path / "cmyk.tif").string();
    const std::string ref = (dir.path / "ref.tif").string();
    ASSERT_EQ(std::system(("convert -size 300x200 gradient:cyan-yellow -colorspace CMYK -depth 8 " + src +
                           " 2>/dev/null").c_str()),
              0)
        << "ImageMagick convert";
    ASSERT_EQ(std::system((std::string("tificc -n -c2 -t0 -i") + kCmyk + " -o" + kSrgb + " " + src + " " + ref +
                           " 2>/dev/null").c_str()),
              0)
        << "tificc (liblcms2-utils)";
    GDALAllRegister();
    auto read = [](const std::string& name, int bands, std::vector<uint8_t>& pixels, int& w, int& h) {
        GDALDatasetH ds = GDALOpen(name.c_str(), GA_ReadOnly);
        if (ds == nullptr)
            return false;
        w = GDALGetRasterXSize(ds);
        h = GDALGetRasterYSize(ds);
        pixels.assign(static_cast<size_t>(w) * h * 4, 0);
        int bandMap[4] = {1, 2, 3, 4};
        const CPLErr e = GDALDatasetRasterIO(ds, GF_Read, 0, 0, w, h, pixels.data(), w, h, GDT_Byte, bands, bandMap, 4,
                                             w * 4, 1);
        GDALClose(ds);
        return e == CE_None;
    };
    std::vector<uint8_t> cmyk, rgb;
    int w = 0, h = 0, rw = 0, rh = 0;
    ASSERT_TRUE(read("GTIFF_RAW:" + src, 4, cmyk, w, h));
    ASSERT_TRUE(read(ref, 3, rgb, rw, rh));
    ASSERT_EQ(w, rw);
    ASSERT_EQ(h, rh);

    HPROFILE in = Ckor_MainColorProfile::OpenProfile(kCmyk);
    HPROFILE out = Ckor_MainColorProfile::OpenProfile(kSrgb);
    auto t = COV_ColorTransform::Create(in, out, 0, 3);
    ASSERT_NE(t, nullptr);
    std::vector<uint8_t> tile = cmyk;
    ASSERT_TRUE(ov::TranslateBitmapBits(t.get(), tile.data(), BM_KYMCQUADS, w, h, 0, BM_xRGBQUADS));
    int worst = 0;
    for (size_t p = 0; p < static_cast<size_t>(w) * h; ++p)
        for (int c = 0; c < 3; ++c)  // tile bytes are blue, green, red
            worst = std::max(worst, std::abs(int(tile[p * 4 + 2 - c]) - int(rgb[p * 4 + c])));
    EXPECT_LE(worst, 1);

    // sRGB to sRGB on 24-bit rows padded to 4 bytes.
    auto same = COV_ColorTransform::Create(out, out, 0, 3);
    const int tw = 7, th = 5, stride = (tw * 3 + 3) / 4 * 4;
    std::vector<uint8_t> bits(static_cast<size_t>(stride) * th);
    for (size_t i = 0; i < bits.size(); ++i)
        bits[i] = static_cast<uint8_t>(i * 37);
    std::vector<uint8_t> before = bits;
    ASSERT_TRUE(ov::TranslateBitmapBits(same.get(), bits.data(), BM_RGBTRIPLETS, tw, th, 0, BM_RGBTRIPLETS));
    for (int y = 0; y < th; ++y)
        for (int x = 0; x < tw * 3; ++x)
            EXPECT_LE(std::abs(int(bits[y * stride + x]) - int(before[y * stride + x])), 1);
    // A format that changes the pixel size, or a null transform, translates nothing.
    EXPECT_FALSE(ov::TranslateBitmapBits(same.get(), bits.data(), BM_RGBTRIPLETS, tw, th, 0, BM_xRGBQUADS));
    EXPECT_FALSE(ov::TranslateBitmapBits(nullptr, bits.data(), BM_RGBTRIPLETS, tw, th, 0, BM_RGBTRIPLETS));
    // An RGB transform is not a CMYK one.
    EXPECT_FALSE(ov::TranslateBitmapBits(same.get(), tile.data(), BM_KYMCQUADS, w, h, 0, BM_xRGBQUADS));
    cmsCloseProfile(in);
    cmsCloseProfile(out);
}

// Every conversion makes a handle of its own: handles of one profile pair and intent share the
// single-colour transform and its profile chain, the pair keeps them after its handles go, and a
// handle whose pair has since made way for others keeps translating.
TEST(ColorProfile, HandlesOfOnePairShareTheSingleColourTransform)
{
    HPROFILE srgb = Ckor_MainColorProfile::OpenProfile("/usr/share/color/icc/ghostscript/srgb.icc");
    HPROFILE cmyk = Ckor_MainColorProfile::OpenProfile(kCmyk);
    ASSERT_TRUE(srgb && cmyk) << "install libgs-common";
    constexpr size_t kColours = 5000;
    std::vector<uint16_t> in(kColours * 3);
    for (size_t i = 0; i < in.size(); ++i)
        in[i] = static_cast<uint16_t>((i * 2654435761u) >> 9);
    std::vector<uint16_t> want(kColours * 4), got(want.size());

    auto first = COV_ColorTransform::Create(srgb, cmyk, 0, 3);
    ASSERT_NE(first, nullptr);
    first->PrepareRuns();
    cmsHTRANSFORM single = first->Get16();
    ASSERT_NE(single, nullptr);
    cmsDoTransform(single, in.data(), want.data(), kColours);
    // The grid flags play no part in the single-colour transform.
    auto again = COV_ColorTransform::Create(srgb, cmyk, 0, 2);
    EXPECT_EQ(again->Get16(), single);
    auto otherIntent = COV_ColorTransform::Create(srgb, cmyk, 1, 3);
    EXPECT_NE(otherIntent->Get16(), single);
    // With every handle of the pair gone the pair keeps its transform (a freed one would show
    // under the address sanitiser) and a new handle takes it up.
    first.reset();
    again.reset();
    cmsDoTransform(single, in.data(), got.data(), kColours);
    EXPECT_EQ(got, want);
    again = COV_ColorTransform::Create(srgb, cmyk, 0, 3);
    EXPECT_EQ(again->Get16(), single);

    // Enough other pairs to push this one out of those kept.
    std::vector<std::unique_ptr<COV_ColorTransform>> others;
    for (uint32_t intent : {1u, 2u, 3u})
        for (bool toCmyk : {true, false}) {
            others.push_back(toCmyk ? COV_ColorTransform::Create(srgb, cmyk, intent, 3)
                                    : COV_ColorTransform::Create(cmyk, srgb, intent, 3));
            others.back()->Get16();
        }
    std::fill(got.begin(), got.end(), 0);
    EXPECT_TRUE(again->Translate16(in.data(), got.data(), kColours));
    EXPECT_EQ(got, want);
    others.clear();
    otherIntent.reset();
    again.reset();
    auto fresh = COV_ColorTransform::Create(srgb, cmyk, 0, 3);
    fresh->PrepareRuns();
    std::fill(got.begin(), got.end(), 0);
    EXPECT_TRUE(fresh->Translate16(in.data(), got.data(), kColours));
    EXPECT_EQ(got, want);
    cmsCloseProfile(srgb);
    cmsCloseProfile(cmyk);
}
