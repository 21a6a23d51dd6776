#pragma once
// The detail-window commands: open one, the three tilings, closing the chain and the stored
// layouts of up to ten windows.

class CCmdUI;
class CKOR;
class Ckor_Attributes;
struct OV_PARAM;

namespace docinfo {

// The layout that the layout commands store and restore.
struct ChipLayout {
    int count;
    int tiles[10][4];   // left, top, right, bottom in the MDI area's coordinates
    double zooms[10];
};

// Reads (load) or writes the layout under "<section>\Custom"; a tree without "Count" gets all
// eleven sections from the record, whatever the direction.
void ExchangeChipLayout(Ckor_Attributes* settings, const char* section, ChipLayout* layout, bool load);

bool ViewChipExecute(CKOR* context, OV_PARAM* param);
bool ViewChipTitle2Execute(CKOR* context, OV_PARAM* param);
bool ViewChipTitle3Execute(CKOR* context, OV_PARAM* param);
bool ViewChipTitle31Execute(CKOR* context, OV_PARAM* param);
bool LoadChipStateExecute(CKOR* context, OV_PARAM* param);
bool SaveChipStateExecute(CKOR* context, OV_PARAM* param);
bool CloseChipExecute(CKOR* context, OV_PARAM* param);
bool ChipWindowRule(CKOR* context, CCmdUI* update);

}  // namespace docinfo
