// The style manager's construction, default and current styles, drawing values and set list.

#include "styles/StyleManager.h"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <ctime>

#include "context/MainApp.h"
#include "shell/ProgramStrings.h"
#include "styles/DefaultStyleLine.h"
#include "styles/DefaultStyleMarker.h"
#include "styles/DefaultStylePolygon.h"
#include "styles/DefaultStyleSet.h"
#include "styles/StyleLineItem.h"
#include "styles/StyleLineTemplate.h"
#include "styles/StyleSet.h"

namespace {

// Builds the style manager and answers for three things: the built-in set with its default styles,
// the current style of each kind, and the name-sorted list of sets. Construction lists the
// built-in set empty and fills an unlisted set of current styles; the first request for a default
// or for the built-in set makes the built-in styles once. Changing a current style goes through
// SetCurrent, which swaps the references and then, with an application attached, writes the files
// and possibly the settings. SyncAllSettings runs the other way and picks the current styles by
// the identifiers read.
size_t ManagerKindSlot(int kind)
{
    // Kinds count from 1, so line is slot 0 and text slot 3. A kind of 0 would wrap to a huge
    // index, so callers pass checked kinds only.
    return static_cast<size_t>(kind - 1);
}

// The implicit conversion to the base happens at the call, which is why the headers of the default
// style classes are included: with a forward declaration alone it would not compile.
COV_StyleObject* ManagerAsObject(COV_StyleObject* style)
{
    return style;
}

}  // namespace

// m_settings gets no application yet; BuildUserStylePaths supplies it later. Until then changed
// values stay in memory.
CManagerVectorStyle::CManagerVectorStyle()
    : m_settings(nullptr, this)
{
    m_sets.reserve(16);
    Init();
}

// The manager's own references go first, while the current-styles set still exists, then that set,
// then the listed ones. m_builtIn is in m_sets too, so it must outlive the loop and is deleted
// last.
CManagerVectorStyle::~CManagerVectorStyle()
{
    for (COV_StyleObject*& style : m_currentStyles) {
        if (style)
            style->Release();
        style = nullptr;
    }
    if (m_current)
        m_current->Delete();
    m_current = nullptr;
    // The built-in set ignores Delete; it goes through its own destructor below.
    for (COV_StyleSet* set : m_sets)
        if (set)
            set->Delete();
    m_sets.clear();
    delete m_builtIn;
}

bool CManagerVectorStyle::Init()
{
    // A second call changes nothing and answers false, so the sets are not made twice.
    if (m_state != 0)
        return false;
    // The seed belongs to the whole process: this restarts the std::rand sequence for every other
    // user of it as well.
    std::srand(static_cast<unsigned>(std::time(nullptr)));
    m_folderName = "Style";
    m_currentSuffix = "_current";
    // Listed by its name now; its styles come at the first question (EnsureBuiltIn).
    m_builtIn = new CDefaultStyleSet("orv");
    AddStyleSet(m_builtIn);

    m_current = new CStyleSet();
    if (COV_StyleObject* s = m_current->CreateStyle(OV_STYLE_LINE)) {
        s->GetStyleLine()->AddNormal(0, 1.0, 0, OV_CAP_ROUND, OV_JOIN_ROUND, 0.0);
        m_currentStyles[0] = s;
    }
    if (COV_StyleObject* s = m_current->CreateStyle(OV_STYLE_MARKER)) {
        s->GetStyleMarker()->AddSimple(0, 7.0, 0.0, 0, 1, 0.0, 0.0);
        m_currentStyles[1] = s;
    }
    if (COV_StyleObject* s = m_current->CreateStyle(OV_STYLE_POLYGON)) {
        s->GetStylePolygon()->AddSimple(0xFFFFFF, 0, -1, 0, 0.0, nullptr, 0);
        m_currentStyles[2] = s;
    }
    if (COV_StyleObject* s = m_current->CreateStyle(OV_STYLE_TEXT)) {
        s->GetStyleText()->SetAll(0, 10, "Arial Unicode MS", 0.0, 0.0, 0.0, 0, 1, 1);
        m_currentStyles[3] = s;
    }
    // CreateStyle leaves its reference with the set. This one is the manager's own, so each style
    // starts with two holders, and SetCurrent relies on that count.
    for (COV_StyleObject* s : m_currentStyles)
        if (s)
            s->AddRef();
    m_state = 1;
    return true;
}

// Threads that arrive during the making wait until it ends. Nothing that BuildBuiltIn calls may
// come back here on the same thread, since a nested call_once on one flag deadlocks.
void CManagerVectorStyle::EnsureBuiltIn()
{
    std::call_once(m_builtInOnce, [this] { BuildBuiltIn(); });
}

void CManagerVectorStyle::BuildBuiltIn()
{
    // The catalogues first: they and the format plug-ins refer to built-in styles by their
    // places, which the defaults follow.
    FillDefaultCatalogues(m_builtIn);
    // The pointers are stored before the lock is taken, and m_builtInMade is set under it, so a
    // set-up on another thread that sees the flag also sees the styles.
    const DefaultStyles made = AddDefaultStyles(m_builtIn);
    m_defaultLine = made.line;
    m_defaultMarker = made.marker;
    m_defaultPolygon = made.polygon;
    m_defaultText = made.text;
    // What the user folder's set-up did to the other sets before, done to this one now.
    std::lock_guard lock(m_builtInPending);
    // Either order works. If the set-up ran first, its name and binding wait in the members and
    // are applied here; if the making ran first, the set-up finds m_builtInMade true and applies
    // them itself.
    if (m_defaultsNamed)
        NameDefaults();
    if (m_builtInBind)
        m_builtIn->BindAllItemStyles(m_builtInBindKor);
    m_builtInMade = true;
}

// The caller holds m_builtInPending, which guards m_defaultsName. The casts give the four
// different classes the one type a braced list needs.
void CManagerVectorStyle::NameDefaults()
{
    for (COV_StyleObject* style : {static_cast<COV_StyleObject*>(m_defaultLine),
                                   static_cast<COV_StyleObject*>(m_defaultMarker),
                                   static_cast<COV_StyleObject*>(m_defaultPolygon),
                                   static_cast<COV_StyleObject*>(m_defaultText)})
        if (style)
            style->SetName(m_defaultsName.c_str());
}

CKOR* CManagerVectorStyle::GetKor()
{
    return m_app ? m_app->GetKor() : nullptr;
}

// The application's resource module goes first and the program's own strings fill in, also when
// there is no application or the module lacks the id. BuildUserStylePaths therefore sets m_app
// before it asks for texts.
std::string CManagerVectorStyle::Text(int id) const
{
    if (const ov::ResourceModule* module = m_app ? m_app->GetModuleState() : nullptr)
        if (const char* text = module->Find(id))
            return text;
    return ov::ProgramString(id);
}

// --- Default styles --------------------------------------------------------------------------

COV_StyleLine* CManagerVectorStyle::GetDefaultStyleLine()
{
    // The default getters add no reference, unlike the GetCurrentStyle functions, so callers do
    // not release what they get here.
    EnsureBuiltIn();
    return m_defaultLine;
}
COV_StyleMarker* CManagerVectorStyle::GetDefaultStyleMarker()
{
    EnsureBuiltIn();
    return m_defaultMarker;
}
COV_StylePolygon* CManagerVectorStyle::GetDefaultStylePolygon()
{
    EnsureBuiltIn();
    return m_defaultPolygon;
}
COV_StyleText* CManagerVectorStyle::GetDefaultStyleText()
{
    EnsureBuiltIn();
    return m_defaultText;
}
COV_StyleSet* CManagerVectorStyle::GetDefaultStyleSet()
{
    EnsureBuiltIn();
    return m_builtIn;
}
COV_StyleSet* CManagerVectorStyle::GetCurrentStyleSet()
{
    return m_current;
}

// Gives null for a kind outside the four, and adds no reference. Asking for any kind makes the
// whole built-in set.
COV_StyleObject* CManagerVectorStyle::DefaultOf(int kind)
{
    EnsureBuiltIn();
    switch (kind) {
    case OV_STYLE_LINE: return m_defaultLine ? ManagerAsObject(m_defaultLine) : nullptr;
    case OV_STYLE_MARKER: return m_defaultMarker ? ManagerAsObject(m_defaultMarker) : nullptr;
    case OV_STYLE_POLYGON: return m_defaultPolygon ? ManagerAsObject(m_defaultPolygon) : nullptr;
    case OV_STYLE_TEXT: return m_defaultText ? ManagerAsObject(m_defaultText) : nullptr;
    default: return nullptr;
    }
}

// --- Current styles --------------------------------------------------------------------------

COV_StyleObject* CManagerVectorStyle::CurrentOrDefault(int kind)
{
    // A reference to the slot itself, so the assignment below fills m_currentStyles.
    COV_StyleObject*& current = m_currentStyles[ManagerKindSlot(kind)];
    if (!current && m_current) {
        // The default joins the current-styles set (as a copy) and becomes current.
        if (COV_StyleObject* added = m_current->AddStyle(DefaultOf(kind))) {
            current = added;
            // This reference is the manager's and lasts as long as the style is current; the one
            // added below is the caller's. Unlike SetCurrent, this path writes neither files nor
            // settings.
            current->AddRef();
        }
    }
    if (current)
        current->AddRef();
    return current;
}

COV_StyleLine* CManagerVectorStyle::GetCurrentStyleLine()
{
    // The reference taken in CurrentOrDefault passes on to the caller, who releases it.
    COV_StyleObject* s = CurrentOrDefault(OV_STYLE_LINE);
    return s ? s->GetStyleLine() : nullptr;
}

COV_StyleMarker* CManagerVectorStyle::GetCurrentStyleMarker()
{
    COV_StyleObject* s = CurrentOrDefault(OV_STYLE_MARKER);
    return s ? s->GetStyleMarker() : nullptr;
}

COV_StylePolygon* CManagerVectorStyle::GetCurrentStylePolygon()
{
    COV_StyleObject* s = CurrentOrDefault(OV_STYLE_POLYGON);
    return s ? s->GetStylePolygon() : nullptr;
}

COV_StyleText* CManagerVectorStyle::GetCurrentStyleText()
{
    // No fallback for texts: a text without a current style takes none.
    COV_StyleObject* s = m_currentStyles[ManagerKindSlot(OV_STYLE_TEXT)];
    if (!s)
        return nullptr;
    s->AddRef();
    return s->GetStyleText();
}

void CManagerVectorStyle::SetCurrent(int kind, COV_StyleObject* style)
{
    if (!style || !m_current)
        return;
    COV_StyleObject*& current = m_currentStyles[ManagerKindSlot(kind)];
    if (current) {
        ov::GUID a;
        ov::GUID b;
        style->GetGuid(&a);
        current->GetGuid(&b);
        // Styles are compared by identifier, not by address: choosing a copy of the current style
        // again leaves the references, files and settings alone.
        if (a == b)
            return;
        // Whoever reached the style's set may have removed it from there: then the set holds no
        // reference of its own, and the manager's release below may be the last.
        COV_StyleObject* old = current;
        // Emptied before the release, so the slot never points at a style that may be gone, and
        // stays empty if AddStyle below gives nothing.
        current = nullptr;
        bool inSet = false;
        if (old->GetStyleSet() == m_current && !old->IsRemoved()) {
            const int count = StyleCountOfKind(m_current, kind);
            for (int i = 0; i < count && !inSet; ++i) {
                if (COV_StyleObject* held = StyleOfKindAt(m_current, kind, i)) {
                    inSet = held == old;
                    // StyleOfKindAt hands out a reference; keeping it would spoil the count that
                    // decides below.
                    held->Release();
                }
            }
        }
        // With only the manager and the set holding it, the count goes from 2 to 1, and the
        // release below drops the set's share to 0. With one outside holder it goes from 3 to 2,
        // so the style is detached and ends at 1.
        const int left = old->Release();
        if (inSet) {
            // Others still hold it: it lives on outside the set.
            if (left != 1) {
                m_current->DetachStyle(old);
                if (auto* kernel = dynamic_cast<CStyleObject*>(old))
                    kernel->SetStyleSet(nullptr);
            }
            old->Release();
        }
    }
    if (COV_StyleObject* added = m_current->AddStyle(style)) {
        // The set may hold a copy rather than the style passed in, so the one it returns becomes
        // current.
        current = added;
        current->AddRef();
    }
    if (!m_app)
        return;
    SaveCurrentStyles();
    // The identifier in the settings follows the style, or the next start would not find it.
    if (m_settings.bound)
        Exchange(kind, false);
}

void CManagerVectorStyle::SetCurrentStyleLine(COV_StyleLine* style)
{
    SetCurrent(OV_STYLE_LINE, style);
}
void CManagerVectorStyle::SetCurrentStyleMarker(COV_StyleMarker* style)
{
    SetCurrent(OV_STYLE_MARKER, style);
}
void CManagerVectorStyle::SetCurrentStylePolygon(COV_StylePolygon* style)
{
    SetCurrent(OV_STYLE_POLYGON, style);
}
void CManagerVectorStyle::SetCurrentStyleText(COV_StyleText* style)
{
    SetCurrent(OV_STYLE_TEXT, style);
}

// --- Drawing values --------------------------------------------------------------------------

void CManagerVectorStyle::AfterParameterChange(int kind)
{
    // Before the application is attached there are no settings to write to.
    if (m_app)
        Exchange(kind, false);
}

// --- The settings exchange -------------------------------------------------------------------

void CManagerVectorStyle::Exchange(int kind, bool reading)
{
    // The flag is cleared first, so that making the default current below (which saves the
    // files) runs no exchange of its own inside this one.
    m_settings.bound = 0;
    // If there is no default either, SetCurrent returns at once and the slot stays empty.
    if (!m_currentStyles[ManagerKindSlot(kind)])
        SetCurrent(kind, DefaultOf(kind));
    const int direction = reading ? 1 : 0;
    switch (kind) {
    case OV_STYLE_LINE: m_settings.SyncLineSettings(direction); break;
    case OV_STYLE_MARKER: m_settings.SyncMarkerSettings(direction); break;
    case OV_STYLE_POLYGON: m_settings.SyncPolygonSettings(direction); break;
    default: m_settings.SyncTextSettings(direction); break;
    }
}

// Writing ends after the four exchanges. Reading goes on to make the styles named by the
// identifiers current.
void CManagerVectorStyle::SyncAllSettings(bool reading)
{
    // All four kinds are read before any current style changes, because SetCurrent can write
    // settings itself.
    for (int kind = OV_STYLE_LINE; kind <= OV_STYLE_TEXT; ++kind)
        Exchange(kind, reading);
    if (!reading || !m_current)
        return;
    // The order must follow the kinds, since ManagerKindSlot indexes this array.
    const CStyleSettings::KindValues* values[4] = {&m_settings.line, &m_settings.marker, &m_settings.polygon,
                                                   &m_settings.text};
    for (int kind = OV_STYLE_LINE; kind <= OV_STYLE_TEXT; ++kind) {
        const ov::GUID* wanted = &values[ManagerKindSlot(kind)]->guid;
        COV_StyleObject* found = nullptr;
        switch (kind) {
        case OV_STYLE_LINE:
            if (COV_StyleLine* s = m_current->FindLine(wanted))
                found = s;
            break;
        case OV_STYLE_MARKER:
            if (COV_StyleMarker* s = m_current->FindMarker(wanted))
                found = s;
            break;
        case OV_STYLE_POLYGON:
            if (COV_StylePolygon* s = m_current->FindPolygon(wanted))
                found = s;
            break;
        default:
            if (COV_StyleText* s = m_current->FindText(wanted))
                found = s;
            break;
        }
        // An identifier that the current-styles set does not know falls back to the kind's
        // default.
        SetCurrent(kind, found ? found : DefaultOf(kind));
        // The Find functions give a reference of their own; SetCurrent has taken the manager's
        // separately.
        if (found)
            found->Release();
    }
}

void CManagerVectorStyle::OnAttributeChanged(const char* rest)
{
    m_settings.OnAttributeChanged(rest);
}

// --- Set list --------------------------------------------------------------------------------

bool CManagerVectorStyle::Locate(const std::string& name, size_t& at)
{
    // Names compare as unsigned bytes (std::string's traits do), case-sensitive.
    size_t lo = 0;
    size_t hi = m_sets.size();
    while (lo < hi) {
        const size_t mid = lo + (hi - lo) / 2;
        // No null check is needed, as AddStyleSet refuses null. A listed set must keep its name,
        // or the order this search depends on breaks.
        const int c = m_sets[mid]->GetName().compare(name);
        if (c == 0) {
            at = mid;
            return true;
        }
        if (c < 0)
            lo = mid + 1;
        else
            hi = mid;
    }
    // The place that keeps the order. Looking for "d" in "a", "c", "e": "c" is smaller, so lo
    // becomes 2; "e" is larger, so hi becomes 2; "d" belongs at 2.
    at = lo;
    return false;
}

// On true the manager owns the set and deletes it at the end. On false it stays with the caller,
// who must dispose of it.
bool CManagerVectorStyle::AddStyleSet(COV_StyleSet* set)
{
    if (!set)
        return false;
    size_t at = 0;
    if (Locate(set->GetName(), at))
        return false;
    if (m_sets.size() == m_sets.capacity())
        m_sets.reserve(m_sets.capacity() ? 2 * m_sets.capacity() : 16);
    // Sets behind this place move up by one, so an index given to GetStyleSet holds only until the
    // next insertion.
    m_sets.insert(m_sets.begin() + static_cast<std::ptrdiff_t>(at), set);
    return true;
}

COV_StyleSet* CManagerVectorStyle::GetStyleSet(int index)
{
    if (index < 0 || static_cast<size_t>(index) >= m_sets.size())
        return nullptr;
    COV_StyleSet* set = m_sets[static_cast<size_t>(index)];
    // Only the built-in set triggers the making, so walking past other sets costs nothing.
    if (set == m_builtIn)
        EnsureBuiltIn();
    return set;
}

COV_StyleSet* CManagerVectorStyle::FindStyleSet(const char* name)
{
    size_t at = 0;
    // A null name is looked up as the empty name. AddStyleSet uses Locate directly, so listing a
    // set never makes the built-in styles.
    COV_StyleSet* set = Locate(name ? name : "", at) ? m_sets[at] : nullptr;
    if (set && set == m_builtIn)
        EnsureBuiltIn();
    return set;
}

std::string CManagerVectorStyle::UserName()
{
    std::vector<char> buffer(256);
    passwd entry{};
    passwd* found = nullptr;
    for (int attempt = 0; attempt < 2; ++attempt) {
        const int error = ::getpwuid_r(::geteuid(), &entry, buffer.data(), buffer.size(), &found);
        // ERANGE means the buffer was too small, and one retry follows. sysconf may answer -1 for
        // no fixed limit, and then 16384 bytes are used.
        if (error == ERANGE && attempt == 0) {
            const long wanted = ::sysconf(_SC_GETPW_R_SIZE_MAX);
            buffer.resize(wanted > 256 ? static_cast<size_t>(wanted) : 16384);
            continue;
        }
        break;
    }
    // pw_name points into the local buffer, so the name is copied out before returning.
    return found && found->pw_name ? std::string(found->pw_name) : std::string();
}

COV_StyleSet* CManagerVectorStyle::GetUserStyleSet()
{
    // Only a set that was found is remembered; after a miss the next call searches again, as the
    // set may be listed later.
    if (!m_userSet)
        m_userSet = FindStyleSet(UserName().c_str());
    return m_userSet;
}

COV_StyleSet* CManagerVectorStyle::GetOrCreateStyleSet(const char* name)
{
    // Null stands for the user's login name, while an empty string is taken as a name of its own.
    const std::string wanted = name ? std::string(name) : UserName();
    COV_StyleSet* set = FindStyleSet(wanted.c_str());
    if (!set) {
        auto* made = new CStyleSet(wanted);
        if (!AddStyleSet(made)) {
            made->Delete();
            return nullptr;
        }
        set = made;
    }
    // Only the null form settles which set is the user's; a set asked for by name does not replace
    // it.
    if (!name)
        m_userSet = set;
    return set;
}

COV_StyleSet* CManagerVectorStyle::CreateStyleSet(const char* name)
{
    // The new set is not listed, so FindStyleSet does not see it until it passes through
    // AddStyleSet.
    return name ? new CStyleSet(std::string(name)) : new CStyleSet();
}

COV_StyleSet* CManagerVectorStyle::GetOrCreateUserStyleSet(const char* name)
{
    // Once the user's set is known the name is ignored.
    return m_userSet ? m_userSet : GetOrCreateStyleSet(name);
}
