#pragma once
// CManagerVectorStyle, the program's one vector style manager (the kernel reaches it as
// COV_ManagerVectorStyle through Ckor_MainApp::GetStyleManager). It owns the built-in set "orv"
// with the four default styles, the unlisted set of current styles, and the list of named sets
// read from the user's style folder, sorted by name byte for byte. Its drawing values live in
// one CStyleSettings, which mirrors them in the settings tree.
//
// Current styles: the manager holds one reference on each, the current-styles set another, and
// GetCurrentStyle* add one more for the caller. Every change of a current style rewrites the
// four current-style files of the style folder ("_current.fls" ...) and, once the settings
// have been read, the kind's items in the settings, so that the next start finds the style
// again.
//
// The built-in set is listed from the start, but its styles (the catalogues, then the four
// defaults) are made when something first asks for the set or a default style, from whichever
// thread: a start made some two hundred and fifty styles that a session may never look at.
//
// Nothing here is shown to the user; every failure of a file is silent. The application
// deletes the manager through this type (the interface's destructor is protected).

#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "styles/ManagerVectorStyle.h"
#include "styles/StyleObject.h"
#include "styles/StyleSettings.h"

class CDefaultStyleLine;
class CDefaultStyleMarker;
class CDefaultStylePolygon;
class CDefaultStyleText;
class CDefaultStyleSet;
class CStyleSet;
class Ckor_MainApp;
class COV_StyleObject;

class CManagerVectorStyle : public COV_ManagerVectorStyle {
public:
    CManagerVectorStyle();
    ~CManagerVectorStyle() override;
    CManagerVectorStyle(const CManagerVectorStyle&) = delete;
    CManagerVectorStyle& operator=(const CManagerVectorStyle&) = delete;

    // --- COV_ManagerVectorStyle ---
    CKOR* GetKor() override;
    std::string GetStyleFolderName() override { return m_folderName; }
    std::string GetStyleFolderPath() override { return m_folderPath; }
    COV_StyleLine* GetDefaultStyleLine() override;
    COV_StyleMarker* GetDefaultStyleMarker() override;
    COV_StylePolygon* GetDefaultStylePolygon() override;
    COV_StyleText* GetDefaultStyleText() override;
    COV_StyleSet* GetDefaultStyleSet() override;
    COV_StyleSet* GetUserStyleSet() override;
    int GetStyleSetCount() override { return static_cast<int>(m_sets.size()); }
    COV_StyleSet* GetStyleSet(int index) override;
    COV_StyleSet* FindStyleSet(const char* name) override;
    uint32_t GetLineColor() override { return m_settings.line.colour; }
    int GetLinePixelWidth() override { return m_settings.line.pixel; }
    double GetLineWidth() override { return m_settings.line.ground; }
    int GetLineUnits() override { return m_settings.line.units; }
    bool GetLineScaling() override { return m_settings.line.scaling != 0; }
    COV_StyleLine* GetCurrentStyleLine() override;
    uint32_t GetMarkerColor() override { return m_settings.marker.colour; }
    int GetMarkerPixelSize() override { return m_settings.marker.pixel; }
    double GetMarkerSize() override { return m_settings.marker.ground; }
    int GetMarkerUnits() override { return m_settings.marker.units; }
    double GetMarkerAngle() override { return m_settings.marker.angle; }
    bool GetMarkerScaling() override { return m_settings.marker.scaling != 0; }
    COV_StyleMarker* GetCurrentStyleMarker() override;
    uint32_t GetPolygonColor() override { return m_settings.polygon.colour; }
    int GetPolygonPixelWidth() override { return m_settings.polygon.pixel; }
    double GetPolygonWidth() override { return m_settings.polygon.ground; }
    int GetPolygonUnits() override { return m_settings.polygon.units; }
    bool GetPolygonScaling() override { return m_settings.polygon.scaling != 0; }
    COV_StylePolygon* GetCurrentStylePolygon() override;
    uint32_t GetTextColor() override { return m_settings.text.colour; }
    int GetTextPixelSize() override { return m_settings.text.pixel; }
    double GetTextSize() override { return m_settings.text.ground; }
    int GetTextUnits() override { return m_settings.text.units; }
    double GetTextAngle() override { return m_settings.text.angle; }
    bool GetTextScaling() override { return m_settings.text.scaling != 0; }
    COV_StyleText* GetCurrentStyleText() override;
    void SetLineColor(uint32_t colour) override { Store(OV_STYLE_LINE, m_settings.line.colour, colour); }
    void SetLinePixelWidth(int width) override { Store(OV_STYLE_LINE, m_settings.line.pixel, width); }
    void SetLineWidth(double width) override { Store(OV_STYLE_LINE, m_settings.line.ground, width); }
    void SetLineUnits(int units) override { Store(OV_STYLE_LINE, m_settings.line.units, units); }
    void SetLineScaling(bool scaling) override { Store(OV_STYLE_LINE, m_settings.line.scaling, scaling ? 1 : 0); }
    void SetCurrentStyleLine(COV_StyleLine* style) override;
    void SetMarkerColor(uint32_t colour) override { Store(OV_STYLE_MARKER, m_settings.marker.colour, colour); }
    void SetMarkerPixelSize(int size) override { Store(OV_STYLE_MARKER, m_settings.marker.pixel, size); }
    void SetMarkerSize(double size) override { Store(OV_STYLE_MARKER, m_settings.marker.ground, size); }
    void SetMarkerUnits(int units) override { Store(OV_STYLE_MARKER, m_settings.marker.units, units); }
    void SetMarkerAngle(double angle) override { Store(OV_STYLE_MARKER, m_settings.marker.angle, angle); }
    void SetMarkerScaling(bool scaling) override { Store(OV_STYLE_MARKER, m_settings.marker.scaling, scaling ? 1 : 0); }
    void SetCurrentStyleMarker(COV_StyleMarker* style) override;
    void SetPolygonColor(uint32_t colour) override { Store(OV_STYLE_POLYGON, m_settings.polygon.colour, colour); }
    void SetPolygonPixelWidth(int width) override { Store(OV_STYLE_POLYGON, m_settings.polygon.pixel, width); }
    void SetPolygonWidth(double width) override { Store(OV_STYLE_POLYGON, m_settings.polygon.ground, width); }
    void SetPolygonUnits(int units) override { Store(OV_STYLE_POLYGON, m_settings.polygon.units, units); }
    void SetPolygonScaling(bool scaling) override
    {
        Store(OV_STYLE_POLYGON, m_settings.polygon.scaling, scaling ? 1 : 0);
    }
    void SetCurrentStylePolygon(COV_StylePolygon* style) override;
    void SetTextColor(uint32_t colour) override { Store(OV_STYLE_TEXT, m_settings.text.colour, colour); }
    void SetTextPixelSize(int size) override { Store(OV_STYLE_TEXT, m_settings.text.pixel, size); }
    void SetTextSize(double size) override { Store(OV_STYLE_TEXT, m_settings.text.ground, size); }
    void SetTextUnits(int units) override { Store(OV_STYLE_TEXT, m_settings.text.units, units); }
    void SetTextAngle(double angle) override { Store(OV_STYLE_TEXT, m_settings.text.angle, angle); }
    void SetTextScaling(bool scaling) override { Store(OV_STYLE_TEXT, m_settings.text.scaling, scaling ? 1 : 0); }
    void SetCurrentStyleText(COV_StyleText* style) override;
    COV_StyleSet* GetOrCreateStyleSet(const char* name) override;
    // A null name makes an unnamed set; the caller owns the set either way.
    COV_StyleSet* CreateStyleSet(const char* name) override;
    COV_StyleSet* GetOrCreateUserStyleSet(const char* name) override;
    CStyleSettings* GetStyleSettings() override { return &m_settings; }

    // --- Start-up ---
    // Once (state 0 to 1): the built-in set with its default styles, the current-styles set.
    bool Init();
    // Attaches the application, loads or writes the current-style files, reads the user's
    // style-set files and then the settings. Always true.
    bool BuildUserStylePaths(Ckor_MainApp* app);
    // Inserts the set into the name-sorted list unless a set of that name is listed.
    bool AddStyleSet(COV_StyleSet* set);

    // --- The style folder ---
    bool CanStoreStyleSets();
    // Creates <base>/Style when it is missing (and then answers false).
    bool EnsureStyleFolder(const std::string& base);
    bool CurrentFileExists(int kind);
    bool SaveCurrentStyles();
    bool SaveCurrentLineStyles() { return SaveCurrentKind(1); }
    bool SaveCurrentMarkerStyles() { return SaveCurrentKind(2); }
    bool SaveCurrentPolygonStyles() { return SaveCurrentKind(3); }
    bool SaveCurrentTextStyles() { return SaveCurrentKind(4); }
    // Loads each kind whose file exists; true when one did.
    bool LoadCurrentStyles();
    bool LoadCurrentLineStyles() { return LoadCurrentKind(1); }
    bool LoadCurrentMarkerStyles() { return LoadCurrentKind(2); }
    bool LoadCurrentPolygonStyles() { return LoadCurrentKind(3); }
    bool LoadCurrentTextStyles() { return LoadCurrentKind(4); }
    // Reads every other style-set file of the kind in the style folder into a listed set.
    void ScanStyleFiles(int kind);
    // The current-style file of a kind (1 to 4); empty before the paths are built.
    std::string GetCurrentFilePath(int kind) const;

    // --- The settings exchange ---
    // reading false writes the kind's values into the settings, true reads them back.
    void OnLineStylesChanged(bool reading) { Exchange(1, reading); }
    void OnMarkerStylesChanged(bool reading) { Exchange(2, reading); }
    void OnPolygonStylesChanged(bool reading) { Exchange(3, reading); }
    void OnTextStylesChanged(bool reading) { Exchange(4, reading); }
    // The four exchanges; reading also makes the styles the settings name current.
    void SyncAllSettings(bool reading);
    void OnAttributeChanged(const char* rest);

    // 0 constructed, 1 initialised, 2 loaded.
    int GetState() const { return m_state; }
    // The current-styles set (never listed).
    COV_StyleSet* GetCurrentStyleSet();
    // The login name of the user running the program; empty when it cannot be found.
    static std::string UserName();

private:
    // The names of the style folder's files, sorted by name.
    std::vector<std::string> StyleFolderNames() const;
    // ScanStyleFiles over `names`, the style folder's files as StyleFolderNames gives them.
    void ScanStyleFiles(int kind, const std::vector<std::string>& names);
    bool SaveCurrentKind(int kind);
    bool LoadCurrentKind(int kind);
    void Exchange(int kind, bool reading);
    // Makes `style` (of the kind) current; see SetCurrentStyleLine.
    void SetCurrent(int kind, COV_StyleObject* style);
    // The current style of the kind, with the default added to the set when there is none.
    COV_StyleObject* CurrentOrDefault(int kind);
    COV_StyleObject* DefaultOf(int kind);
    // Makes the built-in set's styles and the default styles once; every reader of the built-in
    // set or of a default style passes here first.
    void EnsureBuiltIn();
    void BuildBuiltIn();
    // Gives the default styles m_defaultsName (under m_builtInPending).
    void NameDefaults();
    // Binary search; true when found. `at` is the position or the insertion point.
    bool Locate(const std::string& name, size_t& at);
    void AfterParameterChange(int kind);
    // Sets one of the kind's drawing values and passes the change on.
    template <class Field, class Value>
    void Store(int kind, Field& field, Value value)
    {
        field = value;
        AfterParameterChange(kind);
    }
    std::string Text(int id) const;

    int m_state = 0;
    std::string m_folderName;
    std::string m_folderPath;
    std::string m_currentSuffix;
    std::string m_currentFiles[4];
    Ckor_MainApp* m_app = nullptr;
    CDefaultStyleLine* m_defaultLine = nullptr;
    CDefaultStyleMarker* m_defaultMarker = nullptr;
    CDefaultStylePolygon* m_defaultPolygon = nullptr;
    CDefaultStyleText* m_defaultText = nullptr;
    CDefaultStyleSet* m_builtIn = nullptr;
    std::once_flag m_builtInOnce;
    // Whether the built-in styles are made, and what the user folder's set-up gives them: the
    // defaults' name, and the binding of the sets' item styles (with its context); the set-up
    // and the making may run on two threads.
    std::mutex m_builtInPending;
    bool m_builtInMade = false;
    bool m_defaultsNamed = false;
    std::string m_defaultsName;
    bool m_builtInBind = false;
    CKOR* m_builtInBindKor = nullptr;
    CStyleSet* m_current = nullptr;
    COV_StyleSet* m_userSet = nullptr;
    std::vector<COV_StyleSet*> m_sets;
    // The current style of each kind (line, marker, polygon, text), one reference each.
    COV_StyleObject* m_currentStyles[4] = {};
    // Values, identifiers, group names and the exchange flag.
    CStyleSettings m_settings;
};
