/*
 * Declares an abstract interface that holds no data, so whatever its getters return lives in the
 * implementing class. Callers can reach the style sets by index or by name, and can read and
 * change one group of current drawing values for each of the four style kinds. Nothing here ties a
 * group's values to one another or to its current style; keeping them consistent is up to the
 * implementation.
 */
#pragma once
// The application's vector style manager, implemented by the program and reached through
// Ckor_MainApp::GetStyleManager. The kernel calls its folder and its default styles; the
// default styles are built-in styles whose AddRef and Release change nothing, so they are
// handed out without a reference.

#include <cstdint>
#include <string>

// Declarations are enough here because these types appear only as pointers. Code that calls into
// one of them has to include its full definition itself.
class CKOR;
class COV_StyleSet;
class COV_StyleLine;
class COV_StyleMarker;
class COV_StylePolygon;
class COV_StyleText;
class CStyleSettings;

class COV_ManagerVectorStyle {
public:
    COV_ManagerVectorStyle() = default;
    COV_ManagerVectorStyle(const COV_ManagerVectorStyle&) = default;
    // Copies nothing, as there are no members to copy. The assignment of a derived class must
    // therefore copy its own state.
    COV_ManagerVectorStyle& operator=(const COV_ManagerVectorStyle&) { return *this; }

    virtual CKOR* GetKor() = 0;
    virtual std::string GetStyleFolderName() = 0;
    // The folder of the user's style-set files, ending in '/'; empty before it is built.
    virtual std::string GetStyleFolderPath() = 0;
    virtual COV_StyleLine* GetDefaultStyleLine() = 0;
    virtual COV_StyleMarker* GetDefaultStyleMarker() = 0;
    virtual COV_StylePolygon* GetDefaultStylePolygon() = 0;
    virtual COV_StyleText* GetDefaultStyleText() = 0;
    virtual COV_StyleSet* GetDefaultStyleSet() = 0;
    virtual COV_StyleSet* GetUserStyleSet() = 0;
    virtual int GetStyleSetCount() = 0;
    virtual COV_StyleSet* GetStyleSet(int index) = 0;
    virtual COV_StyleSet* FindStyleSet(const char* name) = 0;
    // The getters from here to GetCurrentStyleText each have a setter of the same value type
    // further down, so a value added to one group needs its counterpart in the other. Marker and
    // text carry an angle, which line and polygon lack.
    virtual uint32_t GetLineColor() = 0;
    virtual int GetLinePixelWidth() = 0;
    virtual double GetLineWidth() = 0;
    virtual int GetLineUnits() = 0;
    virtual bool GetLineScaling() = 0;
    virtual COV_StyleLine* GetCurrentStyleLine() = 0;
    virtual uint32_t GetMarkerColor() = 0;
    virtual int GetMarkerPixelSize() = 0;
    virtual double GetMarkerSize() = 0;
    virtual int GetMarkerUnits() = 0;
    virtual double GetMarkerAngle() = 0;
    virtual bool GetMarkerScaling() = 0;
    virtual COV_StyleMarker* GetCurrentStyleMarker() = 0;
    virtual uint32_t GetPolygonColor() = 0;
    virtual int GetPolygonPixelWidth() = 0;
    virtual double GetPolygonWidth() = 0;
    virtual int GetPolygonUnits() = 0;
    virtual bool GetPolygonScaling() = 0;
    virtual COV_StylePolygon* GetCurrentStylePolygon() = 0;
    virtual uint32_t GetTextColor() = 0;
    virtual int GetTextPixelSize() = 0;
    virtual double GetTextSize() = 0;
    virtual int GetTextUnits() = 0;
    virtual double GetTextAngle() = 0;
    virtual bool GetTextScaling() = 0;
    virtual COV_StyleText* GetCurrentStyleText() = 0;
    virtual void SetLineColor(uint32_t colour) = 0;
    virtual void SetLinePixelWidth(int width) = 0;
    virtual void SetLineWidth(double width) = 0;
    virtual void SetLineUnits(int units) = 0;
    virtual void SetLineScaling(bool scaling) = 0;
    virtual void SetCurrentStyleLine(COV_StyleLine* style) = 0;
    virtual void SetMarkerColor(uint32_t colour) = 0;
    virtual void SetMarkerPixelSize(int size) = 0;
    virtual void SetMarkerSize(double size) = 0;
    virtual void SetMarkerUnits(int units) = 0;
    virtual void SetMarkerAngle(double angle) = 0;
    virtual void SetMarkerScaling(bool scaling) = 0;
    virtual void SetCurrentStyleMarker(COV_StyleMarker* style) = 0;
    virtual void SetPolygonColor(uint32_t colour) = 0;
    virtual void SetPolygonPixelWidth(int width) = 0;
    virtual void SetPolygonWidth(double width) = 0;
    virtual void SetPolygonUnits(int units) = 0;
    virtual void SetPolygonScaling(bool scaling) = 0;
    virtual void SetCurrentStylePolygon(COV_StylePolygon* style) = 0;
    virtual void SetTextColor(uint32_t colour) = 0;
    virtual void SetTextPixelSize(int size) = 0;
    virtual void SetTextSize(double size) = 0;
    virtual void SetTextUnits(int units) = 0;
    virtual void SetTextAngle(double angle) = 0;
    virtual void SetTextScaling(bool scaling) = 0;
    virtual void SetCurrentStyleText(COV_StyleText* style) = 0;
    // The order of the virtual functions fixes their places in the virtual table. Adding, removing
    // or moving one means rebuilding every module that implements or calls this interface.
    virtual COV_StyleSet* GetOrCreateStyleSet(const char* name) = 0;
    virtual COV_StyleSet* CreateStyleSet(const char* name) = 0;
    virtual COV_StyleSet* GetOrCreateUserStyleSet(const char* name) = 0;
    // The manager's values in the settings tree; the main frame passes changed items on to it.
    virtual CStyleSettings* GetStyleSettings() { return nullptr; }

protected:
    // Being protected, it stops outside code from deleting a manager through this interface; the
    // implementing class decides how its object ends.
    virtual ~COV_ManagerVectorStyle() = default;
};
