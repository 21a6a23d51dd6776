#pragma once
// The single-colour transform between two profiles (16-bit words, evaluated through the
// profiles without a precalculated grid) for whole runs of colours.
//
// Little CMS evaluates such a transform stage by stage in single precision, a few hundred
// nanoseconds a colour. The chain here runs the very pipeline Little CMS links for the two
// profiles, taken from it while it makes a transform, with the same arithmetic stage by
// stage, but cheaper: a per-channel stage that sees the input words becomes a table over the
// 65536 words, curves kept as 16-bit tables become tables over the word they quantise their
// input to, trilinear colour tables (those read from Lab) are interpolated by a routine of the
// chain's own with Little CMS's integer steps, any other colour table runs through the routine
// Little CMS chose for it, and the cube roots of the XYZ to Lab stage come from a short
// iteration that is used only where it cannot change the single-precision value the stage hands
// on (elsewhere the stage calls pow as Little CMS does). Every colour therefore gets the words
// cmsDoTransform gives it; a chain that differs from the transform on a set of probe colours is
// not made.

#include <lcms2.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace ov {

class ProfileChain {
public:
    // The chain of `reference`, a Little CMS transform between 16-bit formats made from the
    // profiles `source` and `target` (their bytes) with `intent` and `flags`, which hold
    // cmsFLAGS_NOOPTIMIZE. Null when the pipeline cannot be taken over or the chain does not
    // give the reference's words on the probe colours.
    static std::unique_ptr<ProfileChain> Create(const std::vector<uint8_t>& source, const std::vector<uint8_t>& target,
                                                uint32_t intent, uint32_t flags, cmsHTRANSFORM reference);

    // Create in steps, for a caller that makes the reference meanwhile and spreads the pieces over
    // several threads. Build takes the pipeline of a transform between the 16-bit formats
    // `inputFormat` and `outputFormat` (null when it cannot be taken over) and lays out the chain;
    // the pieces then make its tables, each on its own, so that MakePiece may run for different
    // pieces at once; Check, after every piece, says whether the chain gives the words of the
    // reference, a transform between the same formats, on the probe colours. A chain that has
    // not passed Check is not to be used.
    static std::unique_ptr<ProfileChain> Build(const std::vector<uint8_t>& source, const std::vector<uint8_t>& target,
                                               uint32_t intent, uint32_t flags, cmsUInt32Number inputFormat,
                                               cmsUInt32Number outputFormat);
    // Build for a caller that has no reference yet: makes it as well, a transform between the
    // 16-bit formats `inputFormat` and `outputFormat` that evaluates through the profiles as one
    // made with cmsFLAGS_NOOPTIMIZE does, and lays the chain out on that transform's own
    // pipeline, so that one link of the profiles serves both. The chain owns the transform
    // (Reference()) and keeps it even when it is not laid out itself (Laid() false: no pipeline
    // could be taken over); the pieces and Check are as after Build. Null when no transform
    // could be made.
    static std::unique_ptr<ProfileChain> BuildWithReference(const std::vector<uint8_t>& source,
                                                            const std::vector<uint8_t>& target, uint32_t intent,
                                                            cmsUInt32Number inputFormat, cmsUInt32Number outputFormat);
    cmsHTRANSFORM Reference() const { return m_reference; }
    bool Laid() const { return m_laid; }
    size_t Pieces() const { return m_pieces.size(); }
    void MakePiece(size_t piece);
    bool Check(cmsHTRANSFORM reference) const;
    ~ProfileChain();
    ProfileChain(const ProfileChain&) = delete;
    ProfileChain& operator=(const ProfileChain&) = delete;

    // `count` colours of the reference's input format (interleaved words) into its output
    // format. Safe from any thread.
    void Translate(const uint16_t* in, uint16_t* out, size_t count) const;

    int InputChannels() const { return m_inputs; }
    int OutputChannels() const { return m_outputs; }
    // How many colour tables the chain interpolates by its own routine rather than the one
    // Little CMS chose (which it does only where the two have given the same words).
    int OwnInterpolations() const;

    struct Op;

private:
    ProfileChain() = default;
    // The optimisation step of the capturing context: keeps the pipeline of the transform
    // between the capture formats.
    static cmsBool Capture(cmsPipeline** lut, cmsUInt32Number intent, cmsUInt32Number* inputFormat,
                           cmsUInt32Number* outputFormat, cmsUInt32Number* flags);

    static std::unique_ptr<ProfileChain> Start(const std::vector<uint8_t>& source, const std::vector<uint8_t>& target,
                                               cmsUInt32Number inputFormat, cmsUInt32Number outputFormat);
    // A transform of the two profiles between the capture formats in the chain's context.
    cmsHTRANSFORM Link(const std::vector<uint8_t>& source, const std::vector<uint8_t>& target, uint32_t intent,
                       cmsUInt32Number flags);
    // The ops and pieces of the captured pipeline; false when it cannot be taken over.
    bool LayOut();

    cmsContext m_context = nullptr;
    cmsHTRANSFORM m_reference = nullptr;  // BuildWithReference's, owner of m_pipeline
    bool m_borrowed = false;              // m_pipeline is the reference's own, not a copy
    bool m_laid = false;
    cmsUInt32Number m_inputFormat = 0;
    cmsUInt32Number m_outputFormat = 0;
    cmsUInt32Number m_captureInput = 0;
    cmsUInt32Number m_captureOutput = 0;
    cmsPipeline* m_pipeline = nullptr;
    std::vector<Op> m_ops;
    struct Piece {
        size_t op;
        int channel;  // of a curve set; -1 for the whole stage
    };
    std::vector<Piece> m_pieces;
    int m_inputs = 0;
    int m_outputs = 0;
};

namespace detail {

// The word Little CMS makes of a value in 0..1 scaled to 65535 (its _cmsQuickSaturateWord:
// rounding through a magic-number floor that is exact to 1/65536).
uint16_t QuickSaturateWord(double d);

// The cube root of t for 0.008 < t <= 8, within 1e-15 of pow(t, 1.0 / 3.0).
double QuickCubeRoot(double t);

}  // namespace detail

}  // namespace ov
