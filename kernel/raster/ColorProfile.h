#pragma once
// Colour profiles and transforms on Little CMS 2: the application's main colour profile (work
// RGB and CMYK profiles, the display profile and the four transforms built from them) and the
// profile of one raster layer (its own profile and a transform to the display).
//
// A transform handle keeps memory copies of its two profiles with the intent and flags and
// makes one Little CMS transform per pair of pixel formats on first use, because a Little CMS
// transform fixes its formats while callers ask one handle for bitmaps of several layouts and
// for single 16-bit colours. Once made, a Little CMS transform may be shared by threads.

#include <lcms2.h>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "core/ColorSpace.h"
#include "platform/Event.h"

class Ckor_MainApp;
class QObject;

namespace ov {
class ProfileChain;
struct SingleColourPath;

// Runs task(0) ... task(count - 1) and returns when all have run; the tasks may run at the same
// time on several threads.
using TaskRunner = std::function<void(size_t count, const std::function<void(size_t)>& task)>;
}

// Bitmap formats of the translation calls.
enum : int {
    BM_RGBTRIPLETS = 2,  // 24-bit blue, green, red
    BM_xRGBQUADS = 8,    // 32-bit blue, green, red, alpha (alpha untouched)
    BM_KYMCQUADS = 773,  // 32-bit cyan, magenta, yellow, black in bytes 0..3
};

using HPROFILE = cmsHPROFILE;

class COV_ColorTransform {
public:
    // Null when a profile is null or cannot be copied.
    static std::unique_ptr<COV_ColorTransform> Create(HPROFILE source, HPROFILE target, uint32_t intent,
                                                      uint32_t flags);
    ~COV_ColorTransform();
    COV_ColorTransform(const COV_ColorTransform&) = delete;
    COV_ColorTransform& operator=(const COV_ColorTransform&) = delete;

    // The Little CMS transform between two formats (TYPE_* values), made on first use; null when
    // the formats do not fit the profiles. Safe from any thread.
    cmsHTRANSFORM Get(cmsUInt32Number inputFormat, cmsUInt32Number outputFormat);
    // The transform for single colours: 16-bit RGB or CMYK words by the profiles' colour spaces,
    // evaluated without a precalculated grid.
    cmsHTRANSFORM Get16();
    // `count` colours (interleaved words of Get16's input format) through Get16's transform
    // into `out`: the words cmsDoTransform gives each colour, from the profile chain once
    // PrepareRuns has made it, else from Little CMS. False when there is no such transform.
    // Safe from any thread.
    bool Translate16(const uint16_t* in, uint16_t* out, size_t count);
    // Makes the profile chain of Get16's transform (see ProfileChain.h), which translates long
    // runs several times faster; making it costs about what a hundred thousand colours cost
    // through Little CMS. Safe from any thread.
    //
    // Get16's transform and the chain are shared by the handles of the same two profiles and
    // intent, and the last few pairs keep theirs after their handles go: each conversion makes
    // a new handle, and would otherwise make both again.
    //
    // When Get16's transform is not made yet, it is made here with the chain, from one link of
    // the profiles that serves both. `run`, when given, runs the independent parts of the making
    // (the chain's tables) on several threads; it must not be busy with another job of the
    // caller's. `beside`, when given, runs once, on another thread of `run` while the link is
    // made when there is one to make; what it throws is thrown to the caller.
    void PrepareRuns(const ov::TaskRunner& run = {}, const std::function<void()>& beside = {});

    cmsColorSpaceSignature SourceSpace() const { return m_sourceSpace; }
    cmsColorSpaceSignature TargetSpace() const { return m_targetSpace; }

private:
    COV_ColorTransform() = default;
    cmsHTRANSFORM Make(cmsUInt32Number inputFormat, cmsUInt32Number outputFormat, cmsUInt32Number lcmsFlags);
    void MakeChain(const ov::TaskRunner& run, const std::function<void()>& beside);
    // Get16's transform as Get16 makes it.
    cmsHTRANSFORM MakeSingle(cmsUInt32Number inputFormat, cmsUInt32Number outputFormat) const;

    std::vector<uint8_t> m_source;
    std::vector<uint8_t> m_target;
    cmsColorSpaceSignature m_sourceSpace{};
    cmsColorSpaceSignature m_targetSpace{};
    uint32_t m_intent = 0;
    uint32_t m_flags = 0;
    std::mutex m_mutex;
    std::map<std::tuple<cmsUInt32Number, cmsUInt32Number, cmsUInt32Number>, cmsHTRANSFORM> m_transforms;
    std::shared_ptr<ov::SingleColourPath> m_single;  // under m_mutex
    ov::SingleColourPath* SinglePath();
};

using HTRANSFORM = COV_ColorTransform*;

namespace ov {

// Little CMS flags for the transform flags of the system: 1 fast (low-resolution grid),
// 2 normal, 3 best (high-resolution grid); anything else the normal choice.
cmsUInt32Number LcmsFlags(uint32_t flags);

// Translates a bitmap in place. `stride` 0 means rows padded to 4 bytes. False, with the bits
// untouched, when the transform is null or does not serve the formats.
bool TranslateBitmapBits(HTRANSFORM transform, void* bits, int inputFormat, int width, int height, int stride,
                         int outputFormat);

// The Little CMS transform of a handle for the 16-bit single-colour calls of the colour-space
// helpers (RGBtoCMYK_T and the others); null for a null handle.
void* SingleColorTransform(HTRANSFORM transform);

// TranslateColors for `count` colours at once (interleaved words): each gets the words the
// single-colour call gives it. False, with `out` untouched, when the handle is null or its
// single-colour transform does not take `inType` to `outType`; with `count` 0 it only says so.
bool TranslateColorRun(HTRANSFORM transform, ColorType inType, const uint16_t* in, ColorType outType, uint16_t* out,
                       size_t count);

// Where the program finds profiles: the system colour folder and the standard RGB profile.
// The colour folder can be moved (tests); the per-user folder receives the built-in sRGB profile
// when the system has none.
std::string ColorDirectory();
void SetColorDirectory(const std::string& folder);
std::string StandardRgbProfile();

}  // namespace ov

class Ckor_MainColorProfile {
public:
    Ckor_MainColorProfile();
    virtual ~Ckor_MainColorProfile();
    Ckor_MainColorProfile(const Ckor_MainColorProfile&) = delete;
    Ckor_MainColorProfile& operator=(const Ckor_MainColorProfile&) = delete;

    int IsColorManagment() const { return m_mode != -1 ? 1 : 0; }
    int GetColorManagment() const { return m_mode; }
    void SetColorManegment(int mode) { m_mode = mode; }
    uint32_t GetIntent() const { return m_intent; }
    void SetIntent(uint32_t intent) { m_intent = intent; }
    uint32_t GetFlag() const { return m_flag; }
    void SetFlag(uint32_t flag) { m_flag = flag; }

    // Kind 2 the RGB, 6 the CMYK work profile; other kinds do nothing.
    void SetProfile(int kind, const std::string& file);
    HPROFILE GetWorkProfile(int kind) const;
    void GetWorkFileProfile(int kind, std::string& file) const;
    // Work RGB (2) or CMYK (6) to display.
    HTRANSFORM GetTransform(int kind) const;
    HTRANSFORM GetRGBToCMYKTransform() const;
    HTRANSFORM GetCMYKToRGBTransform() const;
    HPROFILE GetDisplayProfile() const { return m_displayProfile; }

    // The caller owns the handles these return.
    static HPROFILE OpenProfile(const std::string& file);
    HPROFILE OpenDisplayProfile();
    static void GetProfileName(HPROFILE profile, std::string& name);
    static int IsColorProfileTag(const std::string& file, uint32_t colorSpace, std::string& description);

    // Rebuild the display transform of one work profile and then both work transforms.
    void UpdateDisplayTransform();
    void UpdateCMYKDisplayTransform();

    // What the program calls at start-up and shut-down.
    // The frame's display profile is the file named by its "displayProfile" property, when it
    // has one: Qt gives no per-window profile, so the program or a test sets it there.
    void SetMainFrame(QObject* frame);
    void SetDefaultProfiles();
    int FindCMYKProfile(std::string& file);
    void LoadSettings(Ckor_MainApp* app);
    void SaveSettings(Ckor_MainApp* app);
    void CloseAll();

    // The lock held while the transforms are rebuilt (and by the colour-system panel).
    void WaitLock() { m_lock.Wait(); }
    void Unlock() { m_lock.Set(); }

private:
    void RebuildWorkTransforms(uint32_t intent, uint32_t flag);
    void RebuildDisplayTransform(uint32_t intent, uint32_t flag);
    void RebuildCMYKDisplayTransform(uint32_t intent, uint32_t flag);
    void ApplyDefaultProfiles(uint32_t intent, uint32_t flag);
    // The default profiles (of a new object, and those SetDefaultProfiles asks for) are made
    // when something first needs them: finding the CMYK profile opens every profile of the
    // colour folder, and a session without colour management needs none. Until then the files
    // the settings named are only noted; the result is what making the defaults when asked and
    // then reading the settings gives.
    void ResolveDeferred() const;
    void ResolveDeferredLocked();

    ov::Event m_lock{ov::Event::Mode::AutoReset, true};
    mutable std::mutex m_deferredMutex;
    std::atomic<bool> m_deferred{false};
    // The intent and flag the deferred defaults are made with, and the settings' files noted
    // since (RGB, CMYK).
    uint32_t m_deferredIntent = 0;
    uint32_t m_deferredFlag = 3;
    bool m_deferredFileSet[2] = {false, false};
    std::string m_deferredFile[2];
    QObject* m_mainFrame = nullptr;
    int m_mode = -1;
    HPROFILE m_displayProfile = nullptr;
    HPROFILE m_rgbProfile = nullptr;
    HPROFILE m_cmykProfile = nullptr;
    std::string m_rgbProfileFile;
    std::string m_cmykProfileFile;
    std::unique_ptr<COV_ColorTransform> m_rgbToDisplay;
    std::unique_ptr<COV_ColorTransform> m_cmykToDisplay;
    std::unique_ptr<COV_ColorTransform> m_rgbToCmyk;
    std::unique_ptr<COV_ColorTransform> m_cmykToRgb;
    uint32_t m_intent = 0;
    uint32_t m_flag = 3;
};

class Ckor_Profile {
public:
    Ckor_Profile() = default;
    ~Ckor_Profile();
    Ckor_Profile(const Ckor_Profile&) = delete;
    Ckor_Profile& operator=(const Ckor_Profile&) = delete;

    // Called by the raster layer with its application and colour mode.
    void Init(Ckor_MainApp* app, int colorMode);

    int WaitLock()
    {
        m_lock.Wait();
        return 1;
    }
    void Unlock() { m_lock.Set(); }
    int IsColorManagment() const;
    void SetColorManegment(int on) { m_switch = on; }
    HPROFILE GetHProfile() const { return m_profile; }
    HTRANSFORM GetTransform() const { return m_transform.get(); }
    uint32_t GetIntent() const { return m_intent; }
    uint32_t GetFlag() const { return m_flag; }
    void GetFileProfile(std::string& file) const { file = m_file; }
    // 1 when the file opened as a profile, else 0 with the layer left without a profile.
    int SetProfile(const std::string& file);
    int SetProfile(HPROFILE profile);
    static HPROFILE GetCopyProfile(HPROFILE profile);
    void SetIntent(uint32_t intent, int update);
    void SetFlag(uint32_t flag, int update);
    void UpdateTransform();
    HTRANSFORM CreateCTransform(int kind) const;
    static void DeleteCTransform(HTRANSFORM transform);
    static void GetProfileName(HPROFILE profile, std::string& name)
    {
        Ckor_MainColorProfile::GetProfileName(profile, name);
    }

    Ckor_MainColorProfile* GetMainProfile() const { return m_main; }

private:
    void Close();
    void RebuildTransform();

    ov::Event m_lock{ov::Event::Mode::AutoReset, true};
    int m_switch = 1;
    std::string m_file;
    HPROFILE m_profile = nullptr;
    std::unique_ptr<COV_ColorTransform> m_transform;
    Ckor_MainColorProfile* m_main = nullptr;
    uint32_t m_intent = 0;
    uint32_t m_flag = 3;
    Ckor_MainApp* m_app = nullptr;
};

namespace ov {
// The application's main colour profile, found through its application variables; null without
// an application. Defined with the application variables, which sit above this folder.
Ckor_MainColorProfile* MainColorProfileOf(Ckor_MainApp* app);
}  // namespace ov
