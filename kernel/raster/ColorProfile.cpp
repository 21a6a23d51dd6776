/*
 * Turns ICC profiles into Little CMS colour transforms and looks after the application's working
 * profiles and those of single layers. A COV_ColorTransform starts as two profiles' bytes and
 * links a transform when a pixel format is first asked for. Its 16-bit work goes through a path
 * shared by objects with equal profiles and intent, where PrepareRuns may add a ProfileChain that
 * Translate16 prefers to Little CMS. Ckor_MainColorProfile puts off opening its defaults until
 * something needs them, which is why its getters start with ResolveDeferred. Ckor_Profile takes
 * its own copy of a working profile and keeps a transform from it to the display.
 */
#include "raster/ColorProfile.h"

#include <QObject>
#include <QStandardPaths>
#include <QVariant>

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <exception>
#include <filesystem>
#include <system_error>

#include "context/MainApp.h"
#include "core/Attributes.h"
#include "raster/PixelTypes.h"
#include "raster/ProfileChain.h"

namespace fs = std::filesystem;

// ---- transform handle ---------------------------------------------------------------------------

namespace {

// Serialises a profile in two passes: the call without a buffer yields the size, the second one
// fills the vector. A null handle or a failed save gives an empty vector, which the callers take
// as failure.
std::vector<uint8_t> ProfileBytes(HPROFILE profile)
{
    std::vector<uint8_t> bytes;
    cmsUInt32Number size = 0;
    if (profile == nullptr || !cmsSaveProfileToMem(profile, nullptr, &size) || size == 0)
        return bytes;
    bytes.resize(size);
    if (!cmsSaveProfileToMem(profile, bytes.data(), &size))
        bytes.clear();
    return bytes;
}

// A transform between two profiles given by their bytes; the profiles go with this call.
cmsHTRANSFORM LinkProfiles(const std::vector<uint8_t>& source, const std::vector<uint8_t>& target,
                           cmsUInt32Number inputFormat, cmsUInt32Number outputFormat, uint32_t intent,
                           cmsUInt32Number flags)
{
    cmsHPROFILE in = cmsOpenProfileFromMem(source.data(), static_cast<cmsUInt32Number>(source.size()));
    cmsHPROFILE out = cmsOpenProfileFromMem(target.data(), static_cast<cmsUInt32Number>(target.size()));
    cmsHTRANSFORM t = nullptr;
    // Linking happens only when both profiles opened. A finished Little CMS transform no longer
    // needs them, so both are closed below on success and failure alike.
    if (in != nullptr && out != nullptr)
        t = cmsCreateTransform(in, inputFormat, out, outputFormat, intent, flags);
    if (in != nullptr)
        cmsCloseProfile(in);
    if (out != nullptr)
        cmsCloseProfile(out);
    return t;
}

// Picks the 16-bit layout of one colour. Zero means the space has no run or single-colour support
// here, Lab for instance, and Get16 and MakeChain give up on it.
cmsUInt32Number Format16(cmsColorSpaceSignature space)
{
    switch (space) {
    case cmsSigRgbData:
        return TYPE_RGB_16;
    case cmsSigCmykData:
        return TYPE_CMYK_16;
    case cmsSigGrayData:
        return TYPE_GRAY_16;
    default:
        return 0;
    }
}

}  // namespace

namespace ov {

// The single-colour transform of two profiles and an intent, made on first use, and the profile
// chain made from it.
struct SingleColourPath {
    // Guards transformTried, transform and owner. MakeChain takes it while already holding
    // chainMutex, so code that needs both must lock chainMutex first or the two threads can block
    // each other.
    std::mutex mutex;
    bool transformTried = false;
    cmsHTRANSFORM transform = nullptr;
    // The chain laid out on `transform`'s own pipeline and owner of `transform`, when the two were
    // made together; kept as long as the transform, whether or not runs may go through it.
    std::unique_ptr<ProfileChain> owner;
    std::mutex chainMutex;  // apart, so that single colours need not wait while a chain is made
    bool chainTried = false;
    std::unique_ptr<ProfileChain> own;    // a chain from a link of its own
    const ProfileChain* chain = nullptr;  // the chain runs go through, once it passed its check

    SingleColourPath() = default;
    SingleColourPath(const SingleColourPath&) = delete;
    SingleColourPath& operator=(const SingleColourPath&) = delete;
    ~SingleColourPath()
    {
        // The chain pointer refers into own or owner, so it is dropped before either. When owner
        // exists the transform belongs to it and goes with it; deleting the transform here as well
        // would free it twice.
        chain = nullptr;
        own.reset();
        if (owner)
            owner.reset();
        else if (transform != nullptr)
            cmsDeleteTransform(transform);
    }
};

namespace {

// The paths of the pairs used last, most recent first.
std::shared_ptr<SingleColourPath> SharedPath(const std::vector<uint8_t>& source, const std::vector<uint8_t>& target,
                                             uint32_t intent)
{
    struct Kept {
        std::vector<uint8_t> source;
        std::vector<uint8_t> target;
        uint32_t intent;
        std::shared_ptr<SingleColourPath> path;
    };
    // A few pairs: a chain holds a few megabytes of tables.
    constexpr size_t kKeptPairs = 4;
    // One list for the whole process, so that separate COV_ColorTransform objects with equal
    // profile bytes and intent share the costly tables. The mutex covers the lookup and the
    // insertion; making the transform happens later under the path's own locks.
    static std::mutex mutex;
    static std::vector<Kept> kept;
    std::lock_guard<std::mutex> guard(mutex);
    for (size_t i = 0; i < kept.size(); ++i) {
        if (kept[i].intent == intent && kept[i].source == source && kept[i].target == target) {
            // Brings the hit to the front and keeps the order of the rest: with A, B, C, D kept
            // and C asked for, i is 2 and the list becomes C, A, B, D.
            std::rotate(kept.begin(), kept.begin() + static_cast<std::ptrdiff_t>(i), kept.begin() + static_cast<std::ptrdiff_t>(i) + 1);
            return kept.front().path;
        }
    }
    // The last entry is the one unused for longest. Dropping it only ends the sharing: a
    // COV_ColorTransform that already holds the path keeps it alive through its shared pointer.
    if (kept.size() == kKeptPairs)
        kept.pop_back();
    kept.insert(kept.begin(), Kept{source, target, intent, std::make_shared<SingleColourPath>()});
    return kept.front().path;
}

}  // namespace

}  // namespace ov

// Copies both profiles into bytes, so the caller may close its handles afterwards. Null comes back
// when a profile is missing or cannot be serialised, and the rebuild methods rely on that to end
// up without a transform. A non-null result does not yet promise that Little CMS can link the
// pair.
std::unique_ptr<COV_ColorTransform> COV_ColorTransform::Create(HPROFILE source, HPROFILE target, uint32_t intent,
                                                               uint32_t flags)
{
    if (source == nullptr || target == nullptr)
        return nullptr;
    std::unique_ptr<COV_ColorTransform> t(new COV_ColorTransform);
    t->m_source = ProfileBytes(source);
    t->m_target = ProfileBytes(target);
    if (t->m_source.empty() || t->m_target.empty())
        return nullptr;
    t->m_sourceSpace = cmsGetColorSpace(source);
    t->m_targetSpace = cmsGetColorSpace(target);
    t->m_intent = intent;
    t->m_flags = flags;
    // The Little CMS transforms are made when first asked for: building the precalculated
    // grids of every pair at start-up would cost seconds nobody may need.
    return t;
}

COV_ColorTransform::~COV_ColorTransform()
{
    // Null entries are remembered failures and have nothing to delete. The shared single-colour
    // path is not touched here, since other objects may still use it.
    for (auto& [formats, transform] : m_transforms)
        if (transform != nullptr)
            cmsDeleteTransform(transform);
}

cmsHTRANSFORM COV_ColorTransform::Get(cmsUInt32Number inputFormat, cmsUInt32Number outputFormat)
{
    return Make(inputFormat, outputFormat, ov::LcmsFlags(m_flags));
}

// Looks up or links the transform for one combination of formats and flags. The mutex stays locked
// while linking, so two threads asking for the same combination cannot both make it and lose one.
// The result belongs to this object and must not be deleted by the caller.
cmsHTRANSFORM COV_ColorTransform::Make(cmsUInt32Number inputFormat, cmsUInt32Number outputFormat,
                                       cmsUInt32Number lcmsFlags)
{
    std::lock_guard<std::mutex> guard(m_mutex);
    const auto key = std::make_tuple(inputFormat, outputFormat, lcmsFlags);
    auto it = m_transforms.find(key);
    if (it != m_transforms.end())
        return it->second;
    cmsHTRANSFORM t = LinkProfiles(m_source, m_target, inputFormat, outputFormat, m_intent, lcmsFlags);
    m_transforms.emplace(key, t);  // a failure is remembered too
    return t;
}

// The path is looked up by profiles and intent without m_flags, because single colours are linked
// with cmsFLAGS_NOOPTIMIZE whatever the grid setting. Objects that differ only in that setting
// therefore share one path.
ov::SingleColourPath* COV_ColorTransform::SinglePath()
{
    std::lock_guard<std::mutex> guard(m_mutex);
    if (!m_single)
        m_single = ov::SharedPath(m_source, m_target, m_intent);
    return m_single.get();
}

// Gives the transform for one 16-bit colour, made on the first call. It stays the property of the
// path, and a caller waits here while MakeChain is making the same transform. Null means an
// unsupported colour space or a pair that could not be linked.
cmsHTRANSFORM COV_ColorTransform::Get16()
{
    const cmsUInt32Number inFormat = Format16(m_sourceSpace);
    const cmsUInt32Number outFormat = Format16(m_targetSpace);
    if (inFormat == 0 || outFormat == 0)
        return nullptr;
    ov::SingleColourPath* path = SinglePath();
    std::lock_guard<std::mutex> guard(path->mutex);
    if (!path->transformTried) {
        path->transformTried = true;  // a failure is remembered too
        path->transform = MakeSingle(inFormat, outFormat);
    }
    return path->transform;
}

cmsHTRANSFORM COV_ColorTransform::MakeSingle(cmsUInt32Number inFormat, cmsUInt32Number outFormat) const
{
    // One colour at a time gains nothing from a precalculated grid, which on table-based CMYK
    // profiles strays by several levels; single colours are evaluated through the profiles.
    return LinkProfiles(m_source, m_target, inFormat, outFormat, m_intent, cmsFLAGS_NOOPTIMIZE);
}

void COV_ColorTransform::PrepareRuns(const ov::TaskRunner& run, const std::function<void()>& beside)
{
    // `beside` runs once, whichever way the making goes; what it throws is thrown here after.
    std::exception_ptr besideError;
    bool besideRan = false;
    // Passed into MakeChain to run next to the building work and called again afterwards, where
    // besideRan turns it into nothing if it already ran. Exceptions are stored instead of thrown
    // because the call may be on a worker thread of the runner.
    const std::function<void()> once = [&] {
        if (!beside || besideRan)
            return;
        besideRan = true;
        try {
            beside();
        } catch (...) {
            besideError = std::current_exception();
        }
    };
    MakeChain(run, once);
    // Covers the early returns of MakeChain: when another object has already tried this pair, for
    // example, no parallel step takes place and the work is done here on the calling thread.
    once();
    if (besideError)
        std::rethrow_exception(besideError);
}

// Builds the chain for this pair and publishes it in path->chain only after its pieces are made
// and its check has passed. On any other way out the pointer stays null and Translate16 keeps
// using Little CMS. The runner must finish its tasks before returning, since they refer to locals
// of this method.
void COV_ColorTransform::MakeChain(const ov::TaskRunner& run, const std::function<void()>& beside)
{
    const cmsUInt32Number inFormat = Format16(m_sourceSpace);
    const cmsUInt32Number outFormat = Format16(m_targetSpace);
    if (inFormat == 0 || outFormat == 0)
        return;
    ov::SingleColourPath* path = SinglePath();
    std::lock_guard<std::mutex> guard(path->chainMutex);
    // One attempt per shared path, whatever its outcome: a failed build is not repeated for later
    // objects with the same pair. As chainMutex is held to the end, a second caller waits for the
    // first and then leaves here.
    if (path->chainTried)
        return;
    path->chainTried = true;
    const ov::TaskRunner inTurn = [](size_t count, const std::function<void(size_t)>& task) {
        for (size_t i = 0; i < count; ++i)
            task(i);
    };
    const ov::TaskRunner& tasks = run ? run : inTurn;
    // A part that throws leaves the chain unmade.
    std::atomic<bool> failed{false};
    auto guarded = [&failed](auto&& part) {
        try {
            part();
        } catch (...) {
            failed = true;
        }
    };
    ov::ProfileChain* chain = nullptr;
    cmsHTRANSFORM reference = nullptr;
    // Part 0 links the profiles while part 1 does the caller's own work. With the in-turn runner
    // they simply follow each other.
    tasks(2, [&](size_t part) {
        if (part == 1) {
            beside();
            return;
        }
        // Get16's transform not made yet: it is made with the chain, from one link of the
        // profiles, while single colours wait for it as they would for Get16.
        std::lock_guard<std::mutex> single(path->mutex);
        if (!path->transformTried) {
            path->transformTried = true;
            guarded([&] {
                path->owner = ov::ProfileChain::BuildWithReference(m_source, m_target, m_intent, inFormat, outFormat);
            });
            // The owner is kept even when its chain is not laid out, because the reference
            // transform belongs to it. If nothing was built, MakeSingle still supplies a
            // transform, so single colours work whether or not a chain comes about.
            if (path->owner) {
                path->transform = path->owner->Reference();
                if (path->owner->Laid())
                    chain = path->owner.get();
            } else {
                path->transform = MakeSingle(inFormat, outFormat);
            }
        }
        reference = path->transform;
    });
    // Reached with a usable transform but no chain on its pipeline. The failure flag is cleared
    // first, or an exception in the first build would also rule out this second one.
    if (chain == nullptr && reference != nullptr) {
        // The transform came first (single colours), or its pipeline could not be taken over: a
        // chain of its own.
        failed = false;
        guarded([&] {
            path->own = ov::ProfileChain::Build(m_source, m_target, m_intent, cmsFLAGS_NOOPTIMIZE, inFormat, outFormat);
        });
        chain = path->own.get();
    }
    if (failed || reference == nullptr || chain == nullptr)
        return;
    // The pieces may be made on several threads, hence the atomic flag and a guard around each
    // one: an exception must not leave a worker, and one failed piece is enough to discard the
    // chain.
    tasks(chain->Pieces(), [&](size_t i) { guarded([&] { chain->MakePiece(i); }); });
    // The chain is tested against the same transform that single colours use, and runs go through
    // it only if that succeeds.
    if (!failed && chain->Check(reference))
        path->chain = chain;
}

// Translates count colours of tightly packed 16-bit words. It returns false without writing when
// there is no transform; with one, a count of zero is a success.
bool COV_ColorTransform::Translate16(const uint16_t* in, uint16_t* out, size_t count)
{
    cmsHTRANSFORM t = Get16();
    if (t == nullptr)
        return false;
    ov::SingleColourPath* path = SinglePath();
    const ov::ProfileChain* chain = nullptr;
    {
        // The lock is held only to read the pointer, so translations do not block one another,
        // though a caller arriving while the chain is being made waits for it. The chain stays
        // valid afterwards because this object holds the path.
        std::lock_guard<std::mutex> guard(path->chainMutex);
        chain = path->chain;
    }
    if (count == 0)
        return true;
    if (chain != nullptr) {
        chain->Translate(in, out, count);
        return true;
    }
    // Little CMS in runs that fit its count.
    constexpr size_t run = size_t{1} << 20;
    const size_t inWords = T_CHANNELS(cmsGetTransformInputFormat(t));
    const size_t outWords = T_CHANNELS(cmsGetTransformOutputFormat(t));
    // Little CMS counts pixels in 32 bits, so long runs are split. For 2,500,000 colours the runs
    // are 1,048,576, 1,048,576 and 402,848; from RGB to CMYK the second one starts 3,145,728 words
    // into the input and 4,194,304 into the output.
    for (size_t done = 0; done < count; done += run)
        cmsDoTransform(t, in + done * inWords, out + done * outWords, static_cast<cmsUInt32Number>(std::min(run, count - done)));
    return true;
}

namespace ov {

// Maps the stored precision setting to the grid size of Little CMS. Values other than 1 and 3 give
// its default grid. The setting affects the transforms from Get, not the single-colour path.
cmsUInt32Number LcmsFlags(uint32_t flags)
{
    switch (flags) {
    case 1:
        return cmsFLAGS_LOWRESPRECALC;
    case 3:
        return cmsFLAGS_HIGHRESPRECALC;
    default:
        return 0;
    }
}

// Converts a bitmap within its own buffer. False means that nothing was changed: a missing
// argument, an empty size, an unsupported format, differing pixel sizes or a pair that cannot be
// linked.
bool TranslateBitmapBits(HTRANSFORM transform, void* bits, int inputFormat, int width, int height, int stride,
                         int outputFormat)
{
    if (transform == nullptr || bits == nullptr || width <= 0 || height <= 0)
        return false;
    auto lcms = [](int format) -> cmsUInt32Number {
        switch (format) {
        case BM_RGBTRIPLETS:
            return TYPE_BGR_8;
        case BM_xRGBQUADS:
            return TYPE_BGRA_8;
        case BM_KYMCQUADS:
            return TYPE_CMYK_8;
        default:
            return 0;
        }
    };
    const cmsUInt32Number in = lcms(inputFormat);
    const cmsUInt32Number out = lcms(outputFormat);
    if (in == 0 || out == 0)
        return false;
    const int inBytes = inputFormat == BM_RGBTRIPLETS ? 3 : 4;
    const int outBytes = outputFormat == BM_RGBTRIPLETS ? 3 : 4;
    // In place only when the pixels keep their size.
    if (inBytes != outBytes)
        return false;
    cmsHTRANSFORM t = transform->Get(in, out);
    if (t == nullptr)
        return false;
    // Without a positive stride the rows are taken as padded to four bytes: five triplets are 15
    // bytes, and (15 + 3) / 4 * 4 gives 16. Input and output share the stride because they share
    // the buffer.
    const cmsUInt32Number rowBytes = stride > 0 ? static_cast<cmsUInt32Number>(stride)
                                                : static_cast<cmsUInt32Number>((width * inBytes + 3) / 4 * 4);
    cmsDoTransformLineStride(t, bits, bits, static_cast<cmsUInt32Number>(width), static_cast<cmsUInt32Number>(height),
                             rowBytes, rowBytes, 0, 0);
    return true;
}

// The returned Little CMS handle still belongs to the transform's shared path, so the caller must
// neither delete it nor keep it longer than the transform.
void* SingleColorTransform(HTRANSFORM transform)
{
    return transform != nullptr ? transform->Get16() : nullptr;
}

bool TranslateColorRun(HTRANSFORM transform, ColorType inType, const uint16_t* in, ColorType outType, uint16_t* out,
                       size_t count)
{
    cmsHTRANSFORM t = transform != nullptr ? transform->Get16() : nullptr;
    auto format = [](ColorType type) -> cmsUInt32Number { return type == ColorType::Rgb16 ? TYPE_RGB_16 : TYPE_CMYK_16; };
    // The declared types must match the direction of the transform, since a mismatch would read
    // and write the wrong number of words per colour. An RGB to CMYK transform called with CMYK
    // input is refused before the output is touched.
    if (t == nullptr || cmsGetTransformInputFormat(t) != format(inType) || cmsGetTransformOutputFormat(t) != format(outType))
        return false;
    return transform->Translate16(in, out, count);
}

namespace {
std::mutex g_directoryMutex;
std::string g_colorDirectory = "/usr/share/color/icc";
}  // namespace

// Returns a copy made under the lock, so a caller's string is not affected when SetColorDirectory
// replaces the folder on another thread.
std::string ColorDirectory()
{
    std::lock_guard<std::mutex> guard(g_directoryMutex);
    return g_colorDirectory;
}

void SetColorDirectory(const std::string& folder)
{
    std::lock_guard<std::mutex> guard(g_directoryMutex);
    g_colorDirectory = folder;
}

// Finds an sRGB profile file in three steps: the colour folder, the user's folder, then a new file
// in the user's folder. An empty string means that none exists and none could be written.
std::string StandardRgbProfile()
{
    std::error_code ec;
    const fs::path system = fs::path(ColorDirectory()) / "sRGB.icc";
    if (fs::is_regular_file(system, ec))
        return system.string();
    // No system profile: Little CMS's own sRGB, written once into the user's colour folder.
    const fs::path folder =
        fs::path(QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation).toStdString()) / "color" / "icc";
    const fs::path file = folder / "sRGB.icc";
    if (fs::is_regular_file(file, ec))
        return file.string();
    fs::create_directories(folder, ec);
    cmsHPROFILE srgb = cmsCreate_sRGBProfile();
    if (srgb == nullptr)
        return {};
    // The profile is written under a temporary name and renamed once complete. An interrupted save
    // therefore cannot leave a partial sRGB.icc that the next call would accept as finished.
    const fs::path temp = folder / "sRGB.icc.tmp";
    const bool saved = cmsSaveProfileToFile(srgb, temp.c_str()) != 0;
    cmsCloseProfile(srgb);
    if (!saved) {
        fs::remove(temp, ec);
        return {};
    }
    fs::rename(temp, file, ec);
    if (ec) {
        fs::remove(temp, ec);
        return {};
    }
    return file.string();
}

}  // namespace ov

// ---- main colour profile ------------------------------------------------------------------------

Ckor_MainColorProfile::Ckor_MainColorProfile()
{
    // A new object already counts as waiting for its defaults, so the first getter opens them even
    // if SetDefaultProfiles was not called before.
    m_deferred = true;
}

Ckor_MainColorProfile::~Ckor_MainColorProfile()
{
    {
        // Nothing was made yet: there is nothing to close.
        std::lock_guard<std::mutex> guard(m_deferredMutex);
        // CloseAll begins with ResolveDeferred; with the flag still up it would open the default
        // profiles and set up transforms only to discard them.
        m_deferred = false;
    }
    CloseAll();
    m_lock.Wait();
}

// Makes the postponed defaults on first need. Once they exist, the atomic flag answers without a
// lock. The method is const because the getters are, while the work it triggers changes the
// object, hence the cast.
void Ckor_MainColorProfile::ResolveDeferred() const
{
    if (!m_deferred.load(std::memory_order_acquire))
        return;
    std::lock_guard<std::mutex> guard(m_deferredMutex);
    const_cast<Ckor_MainColorProfile*>(this)->ResolveDeferredLocked();
}

void Ckor_MainColorProfile::ResolveDeferredLocked()
{
    // Checked again under the mutex: another thread may have finished the work while this one
    // waited for the lock.
    if (!m_deferred.load(std::memory_order_relaxed))
        return;
    // The defaults as they were asked for, with the intent and flag of that moment, then the
    // files the settings named since, opened as reading the settings opened them.
    ApplyDefaultProfiles(m_deferredIntent, m_deferredFlag);
    // Slot 0 is RGB and slot 1 is CMYK. This must follow the defaults, because a file named in the
    // settings replaces the default name and handle; an empty name leaves that slot without a
    // profile.
    for (int i = 0; i < 2; ++i) {
        if (!m_deferredFileSet[i])
            continue;
        std::string& file = i == 0 ? m_rgbProfileFile : m_cmykProfileFile;
        HPROFILE& profile = i == 0 ? m_rgbProfile : m_cmykProfile;
        file = m_deferredFile[i];
        if (profile != nullptr)
            cmsCloseProfile(profile);
        profile = file.empty() ? nullptr : OpenProfile(file);
        m_deferredFileSet[i] = false;
        m_deferredFile[i].clear();
    }
    // Cleared last and with release order, so a thread that sees the flag down in ResolveDeferred
    // also sees the finished profiles and transforms.
    m_deferred.store(false, std::memory_order_release);
}

HPROFILE Ckor_MainColorProfile::OpenProfile(const std::string& file)
{
    if (file.empty())
        return nullptr;
    return cmsOpenProfileFromFile(file.c_str(), "r");
}

// The frame carries the display profile's path in a dynamic Qt property. With no frame, property
// or readable file the result is null, and no display transform is made from it.
HPROFILE Ckor_MainColorProfile::OpenDisplayProfile()
{
    if (m_mainFrame == nullptr)
        return nullptr;
    const QVariant name = m_mainFrame->property("displayProfile");
    if (!name.isValid())
        return nullptr;
    return OpenProfile(name.toString().toStdString());
}

void Ckor_MainColorProfile::GetProfileName(HPROFILE profile, std::string& name)
{
    if (profile == nullptr) {
        name.clear();
        return;
    }
    const cmsInt32Number count = cmsGetTagCount(profile);
    for (cmsInt32Number i = 0; i < count; ++i) {
        const cmsTagSignature sig = cmsGetTagSignature(profile, static_cast<cmsUInt32Number>(i));
        if (sig != cmsSigProfileDescriptionTag)
            continue;
        unsigned char element[256] = {};
        const cmsUInt32Number got = cmsReadRawTag(profile, sig, element, sizeof element);
        // Only the ICC text-description layout carries the text 12 bytes in; other types (the
        // multi-language records of version 4) leave the caller's text as it was.
        if (got < 12 || std::memcmp(element, "desc", 4) != 0)
            continue;
        const char* text = reinterpret_cast<const char*>(element + 12);
        // Bounds the search for the terminating zero to the bytes read: 100 bytes leave 88 for the
        // text, and a tag that fills the buffer leaves 244, where a longer description is cut.
        const size_t limit = std::min<size_t>(got, sizeof element) - 12;
        name.assign(text, strnlen(text, limit));
        return;
    }
}

// Returns 1 when the file opens as a profile of the wanted colour space with at least one tag. The
// description can still be empty then, as GetProfileName does not read every layout.
int Ckor_MainColorProfile::IsColorProfileTag(const std::string& file, uint32_t colorSpace, std::string& description)
{
    description.clear();
    HPROFILE profile = OpenProfile(file);
    if (profile == nullptr)
        return 0;
    int ok = 0;
    if (static_cast<uint32_t>(cmsGetColorSpace(profile)) == colorSpace && cmsGetTagCount(profile) > 0) {
        GetProfileName(profile, description);
        ok = 1;
    }
    cmsCloseProfile(profile);
    return ok;
}

void Ckor_MainColorProfile::SetProfile(int kind, const std::string& file)
{
    // The defaults must be settled first; otherwise a later ResolveDeferred would put the
    // postponed profile in place of the one chosen here.
    ResolveDeferred();
    if (kind == OV_COLOR_RGB) {
        m_rgbProfileFile = file;
        if (m_rgbProfile != nullptr)
            cmsCloseProfile(m_rgbProfile);
        m_rgbProfile = OpenProfile(file);
        UpdateDisplayTransform();
    } else if (kind == OV_COLOR_CMYK) {
        m_cmykProfileFile = file;
        if (m_cmykProfile != nullptr)
            cmsCloseProfile(m_cmykProfile);
        m_cmykProfile = OpenProfile(file);
        UpdateCMYKDisplayTransform();
    }
}

// The handle is borrowed: it belongs to this object and is closed when the profile is replaced. A
// caller that needs it longer takes a copy, as Ckor_Profile does.
HPROFILE Ckor_MainColorProfile::GetWorkProfile(int kind) const
{
    ResolveDeferred();
    return kind == OV_COLOR_RGB ? m_rgbProfile : (kind == OV_COLOR_CMYK ? m_cmykProfile : nullptr);
}

void Ckor_MainColorProfile::GetWorkFileProfile(int kind, std::string& file) const
{
    ResolveDeferred();
    file = kind == OV_COLOR_RGB ? m_rgbProfileFile : (kind == OV_COLOR_CMYK ? m_cmykProfileFile : std::string());
}

HTRANSFORM Ckor_MainColorProfile::GetTransform(int kind) const
{
    ResolveDeferred();
    return kind == OV_COLOR_RGB ? m_rgbToDisplay.get() : (kind == OV_COLOR_CMYK ? m_cmykToDisplay.get() : nullptr);
}

HTRANSFORM Ckor_MainColorProfile::GetRGBToCMYKTransform() const
{
    ResolveDeferred();
    return m_rgbToCmyk.get();
}

HTRANSFORM Ckor_MainColorProfile::GetCMYKToRGBTransform() const
{
    ResolveDeferred();
    return m_cmykToRgb.get();
}

// Both directions depend on both working profiles, so a change of either one remakes the two. If
// one profile is missing, both pointers become null. The callers hold m_lock.
void Ckor_MainColorProfile::RebuildWorkTransforms(uint32_t intent, uint32_t flag)
{
    m_rgbToCmyk = COV_ColorTransform::Create(m_rgbProfile, m_cmykProfile, intent, flag);
    m_cmykToRgb = COV_ColorTransform::Create(m_cmykProfile, m_rgbProfile, intent, flag);
}

void Ckor_MainColorProfile::UpdateDisplayTransform()
{
    ResolveDeferred();
    RebuildDisplayTransform(m_intent, m_flag);
}

void Ckor_MainColorProfile::UpdateCMYKDisplayTransform()
{
    ResolveDeferred();
    RebuildCMYKDisplayTransform(m_intent, m_flag);
}

// Takes intent and flag as arguments and does not call ResolveDeferred, because
// ApplyDefaultProfiles runs it with m_deferredMutex held. Going through UpdateDisplayTransform
// there would lock that mutex a second time and hang.
void Ckor_MainColorProfile::RebuildDisplayTransform(uint32_t intent, uint32_t flag)
{
    m_lock.Wait();
    m_rgbToDisplay = COV_ColorTransform::Create(m_rgbProfile, m_displayProfile, intent, flag);
    RebuildWorkTransforms(intent, flag);
    m_lock.Set();
}

void Ckor_MainColorProfile::RebuildCMYKDisplayTransform(uint32_t intent, uint32_t flag)
{
    m_lock.Wait();
    m_cmykToDisplay = COV_ColorTransform::Create(m_cmykProfile, m_displayProfile, intent, flag);
    RebuildWorkTransforms(intent, flag);
    m_lock.Set();
}

void Ckor_MainColorProfile::SetMainFrame(QObject* frame)
{
    m_mainFrame = frame;
    if (m_displayProfile != nullptr)
        cmsCloseProfile(m_displayProfile);
    m_displayProfile = OpenDisplayProfile();
    SetDefaultProfiles();
}

void Ckor_MainColorProfile::SetDefaultProfiles()
{
    // Whatever waited is made again here from the same files: only the files the settings
    // named are taken over. The defaults themselves wait for the first question too.
    std::lock_guard<std::mutex> guard(m_deferredMutex);
    if (m_deferred.load(std::memory_order_relaxed)) {
        // A name placed in the member is not empty unless the settings left it so, and
        // ApplyDefaultProfiles then opens that file instead of looking for a default.
        for (int i = 0; i < 2; ++i)
            if (m_deferredFileSet[i])
                (i == 0 ? m_rgbProfileFile : m_cmykProfileFile) = m_deferredFile[i];
        m_deferredFileSet[0] = m_deferredFileSet[1] = false;
        m_deferredFile[0].clear();
        m_deferredFile[1].clear();
    }
    m_deferredIntent = m_intent;
    m_deferredFlag = m_flag;
    m_deferred.store(true, std::memory_order_release);
}

void Ckor_MainColorProfile::ApplyDefaultProfiles(uint32_t intent, uint32_t flag)
{
    const std::string standard = ov::StandardRgbProfile();
    if (m_rgbProfileFile.empty())
        m_rgbProfileFile = standard;
    if (m_rgbProfile != nullptr)
        cmsCloseProfile(m_rgbProfile);
    m_rgbProfile = OpenProfile(m_rgbProfileFile);
    if (m_cmykProfile != nullptr)
        cmsCloseProfile(m_cmykProfile);
    if (m_cmykProfileFile.empty())
        FindCMYKProfile(m_cmykProfileFile);
    m_cmykProfile = OpenProfile(m_cmykProfileFile);
    // Both working profiles have to be open by now, since each of these calls also remakes the
    // transforms between RGB and CMYK.
    RebuildDisplayTransform(intent, flag);
    RebuildCMYKDisplayTransform(intent, flag);
}

// Picks the first CMYK profile in a fixed order, so the same folders give the same choice each
// time: .icc before .icm, then the folder itself before its direct subfolders, then names in byte
// order. A z.icc in a subfolder thus wins over an a.icm at the top. Returns 0 with an empty name
// if none fits.
int Ckor_MainColorProfile::FindCMYKProfile(std::string& file)
{
    file.clear();
    const fs::path dir(ov::ColorDirectory());
    std::error_code ec;
    if (dir.empty() || !fs::is_directory(dir, ec))
        return 0;
    auto lowerExt = [](const fs::path& p) {
        std::string e = p.extension().string();
        for (char& c : e)
            c = static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c);
        return e;
    };
    // Files of one folder with the extension, names in byte order.
    auto filesOf = [&](const fs::path& folder, const std::string& ext) {
        std::vector<std::string> names;
        std::error_code e;
        // The error-code forms keep an unreadable folder from throwing; the walk just ends and the
        // names found so far are used.
        for (fs::directory_iterator it(folder, e), end; !e && it != end; it.increment(e)) {
            std::error_code e2;
            if (it->is_regular_file(e2) && lowerExt(it->path()) == ext)
                names.push_back(it->path().filename().string());
        }
        std::sort(names.begin(), names.end());
        return names;
    };
    std::vector<std::string> subfolders;
    for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
        std::error_code e2;
        if (it->is_directory(e2))
            subfolders.push_back(it->path().filename().string());
    }
    std::sort(subfolders.begin(), subfolders.end());
    for (const char* ext : {".icc", ".icm"}) {
        std::vector<fs::path> candidates;
        for (const std::string& n : filesOf(dir, ext))
            candidates.push_back(dir / n);
        for (const std::string& sub : subfolders)
            for (const std::string& n : filesOf(dir / sub, ext))
                candidates.push_back(dir / sub / n);
        for (const fs::path& p : candidates) {
            std::string description;
            if (IsColorProfileTag(p.string(), cmsSigCmykData, description)) {
                file = p.string();
                return 1;
            }
        }
    }
    return 0;
}

namespace {

constexpr const char* kProfileSection = "AppVariablesSection\\ColorProfile";

// The item of the profile section, created with the given type when it is missing; `created`
// says which happened.
Ckor_AttributeValue* ProfileItem(Ckor_Attributes* attrs, const char* name, uint32_t type, bool& created)
{
    // A result of zero from FindAttribute means that the item is missing. The callers use the flag
    // to choose the direction: a new item receives the current value, an existing one supplies it.
    created = attrs->FindAttribute(kProfileSection, name) == 0;
    if (!created)
        return attrs->Item(kProfileSection, name);
    return attrs->Add(kProfileSection, name, type, type == OV_ATTR_PATH ? 256 : 4, OV_ATTR_OPTION_HIDDEN);
}

}  // namespace

// Reads the mode, intent, flag and two profile files, creating missing items from the current
// values. While the defaults are still postponed, existing file items only have their names noted,
// so loading the settings opens no profile for them.
void Ckor_MainColorProfile::LoadSettings(Ckor_MainApp* app)
{
    Ckor_Attributes* attrs = app != nullptr ? app->GetAttributes() : nullptr;
    if (attrs == nullptr)
        return;
    bool created = false;
    auto loadInt = [&](const char* name, auto& field) {
        Ckor_AttributeValue* item = ProfileItem(attrs, name, OV_ATTR_INT, created);
        if (item == nullptr)
            return;
        if (created)
            item->SetInt(static_cast<int>(field), 0);
        else
            field = static_cast<std::remove_reference_t<decltype(field)>>(item->GetInt());
    };
    loadInt("CMS", m_mode);
    loadInt("Intent", m_intent);
    loadInt("Flag", m_flag);
    auto loadFile = [&](const char* name, int slot, std::string& file, HPROFILE& profile) {
        Ckor_AttributeValue* item = ProfileItem(attrs, name, OV_ATTR_PATH, created);
        if (item == nullptr)
            return;
        if (!created) {
            // The guard has to end with this block, because ResolveDeferred below locks the same
            // mutex.
            std::lock_guard<std::mutex> guard(m_deferredMutex);
            if (m_deferred.load(std::memory_order_relaxed)) {
                // Opened when the defaults are made, or taken over by SetDefaultProfiles.
                m_deferredFileSet[slot] = true;
                m_deferredFile[slot] = item->GetString();
                return;
            }
        }
        // A new item takes the default file: the defaults are made now.
        ResolveDeferred();
        if (created)
            item->SetString(file.c_str(), 0);
        else
            file = item->GetString();
        if (profile != nullptr)
            cmsCloseProfile(profile);
        profile = file.empty() ? nullptr : OpenProfile(file);
    };
    loadFile("RGBProfile", 0, m_rgbProfileFile, m_rgbProfile);
    loadFile("CMYKProfile", 1, m_cmykProfileFile, m_cmykProfile);
}

void Ckor_MainColorProfile::SaveSettings(Ckor_MainApp* app)
{
    // Until the defaults are made the file members may be empty or out of date; resolving first
    // saves the names really in use.
    ResolveDeferred();
    Ckor_Attributes* attrs = app != nullptr ? app->GetAttributes() : nullptr;
    if (attrs == nullptr)
        return;
    bool created = false;
    auto saveInt = [&](const char* name, int value) {
        if (Ckor_AttributeValue* item = ProfileItem(attrs, name, OV_ATTR_INT, created))
            item->SetInt(value, created ? 0 : 1);
    };
    saveInt("CMS", m_mode);
    saveInt("Intent", static_cast<int>(m_intent));
    saveInt("Flag", static_cast<int>(m_flag));
    auto saveFile = [&](const char* name, const std::string& file) {
        if (Ckor_AttributeValue* item = ProfileItem(attrs, name, OV_ATTR_PATH, created))
            item->SetString(file.c_str(), created ? 0 : 1);
    };
    saveFile("RGBProfile", m_rgbProfileFile);
    saveFile("CMYKProfile", m_cmykProfileFile);
}

void Ckor_MainColorProfile::CloseAll()
{
    // The file names stay, as the defaults would have left them.
    ResolveDeferred();
    // Each handle is set to null after closing, so a second call, such as the one in the
    // destructor, closes nothing twice. The transforms can go afterwards because they work from
    // their own copies of the bytes.
    for (HPROFILE* p : {&m_displayProfile, &m_rgbProfile, &m_cmykProfile}) {
        if (*p != nullptr)
            cmsCloseProfile(*p);
        *p = nullptr;
    }
    m_rgbToDisplay.reset();
    m_cmykToDisplay.reset();
    m_rgbToCmyk.reset();
    m_cmykToRgb.reset();
}

// ---- layer profile ------------------------------------------------------------------------------

Ckor_Profile::~Ckor_Profile()
{
    Close();
    m_lock.Wait();
}

void Ckor_Profile::Init(Ckor_MainApp* app, int colorMode)
{
    m_app = app;
    m_main = ov::MainColorProfileOf(app);
    if (m_main == nullptr)
        return;
    // Intent and flag are taken over before SetProfile, which already uses them to build the
    // display transform.
    m_intent = m_main->GetIntent();
    m_flag = m_main->GetFlag();
    HPROFILE work = m_main->GetWorkProfile(colorMode);
    if (work != nullptr)
        SetProfile(work);
}

// The main setting decides first: -1 turns management off and 1 turns it on for this profile
// whatever its own switch says. With another value, such as 0, m_switch decides. Without a main
// profile the answer is 0.
int Ckor_Profile::IsColorManagment() const
{
    if (m_main == nullptr || m_main->GetColorManagment() == -1)
        return 0;
    if (m_main->GetColorManagment() == 1)
        return 1;
    return m_switch;
}

void Ckor_Profile::Close()
{
    m_transform.reset();
    if (m_profile != nullptr)
        cmsCloseProfile(m_profile);
    m_profile = nullptr;
    m_file.clear();
}

// Leaves m_transform null when this profile or the display profile is missing. It takes no lock
// itself; the callers hold it.
void Ckor_Profile::RebuildTransform()
{
    HPROFILE display = m_main != nullptr ? m_main->GetDisplayProfile() : nullptr;
    m_transform = COV_ColorTransform::Create(m_profile, display, m_intent, m_flag);
}

// The old profile is closed before the new file is tried, so a failure returns 0 and leaves no
// profile, no transform and an empty file name.
int Ckor_Profile::SetProfile(const std::string& file)
{
    WaitLock();
    Close();
    m_profile = Ckor_MainColorProfile::OpenProfile(file);
    int ok = 0;
    if (m_profile != nullptr) {
        RebuildTransform();
        m_file = file;
        ok = 1;
    }
    Unlock();
    return ok;
}

// Stores a copy, so the caller keeps ownership of its handle. That handle must not be this
// object's own, because Close runs before the copy is taken. The file name stays empty, as the
// profile came without one.
int Ckor_Profile::SetProfile(HPROFILE profile)
{
    WaitLock();
    Close();
    m_profile = GetCopyProfile(profile);
    RebuildTransform();
    Unlock();
    return 1;
}

// Copies by way of the serialised bytes. Little CMS keeps its own copy of a memory block opened
// for reading, so the local vector may go on return. The caller closes the new handle.
HPROFILE Ckor_Profile::GetCopyProfile(HPROFILE profile)
{
    std::vector<uint8_t> bytes = ProfileBytes(profile);
    if (bytes.empty())
        return nullptr;
    return cmsOpenProfileFromMem(bytes.data(), static_cast<cmsUInt32Number>(bytes.size()));
}

// With update at 0 only the value is stored, which lets a caller change several settings for one
// rebuild: SetIntent with 0 followed by SetFlag with 1 makes the transform once.
void Ckor_Profile::SetIntent(uint32_t intent, int update)
{
    m_intent = intent;
    if (update)
        UpdateTransform();
}

void Ckor_Profile::SetFlag(uint32_t flag, int update)
{
    m_flag = flag;
    if (update)
        UpdateTransform();
}

void Ckor_Profile::UpdateTransform()
{
    WaitLock();
    RebuildTransform();
    Unlock();
}

// Makes a transform from this profile to the main working profile of the given kind. Ownership
// passes to the caller, who returns it through DeleteCTransform. Null means that one of the
// profiles is missing.
HTRANSFORM Ckor_Profile::CreateCTransform(int kind) const
{
    HPROFILE work = m_main != nullptr ? m_main->GetWorkProfile(kind) : nullptr;
    return COV_ColorTransform::Create(m_profile, work, m_intent, m_flag).release();
}

// Only for results of CreateCTransform. The pointers from the main profile's getters are owned
// there and would be deleted twice.
void Ckor_Profile::DeleteCTransform(HTRANSFORM transform)
{
    delete transform;
}
