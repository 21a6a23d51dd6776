#pragma once
// Copying one layer into a document (the same or another) by its class, deleting one layer with
// the rest of its group, and the program-call records of "DeleteLayer" and "DuplicateLayer".

class Ckor_Document;
class Ckor_HistoryItem;
class Ckor_MainFrame;

// The argument of a program call of "DeleteLayer".
struct DELETE_LAYER_CALL {
    Ckor_Document* document;
    int layerIndex;
};

// The argument of a program call of "DuplicateLayer": layerIndex -1 copies every edit layer;
// a null target is the source; result receives the copy's index when a layer was named.
struct DUPLICATE_LAYER_CALL {
    Ckor_Document* source;
    int layerIndex;
    Ckor_Document* target;
    int result;
};

namespace layersfx {

// The copy's index in the target, or -1 (nothing made, or the projection question cancelled).
int CopyLayer(int sourceIndex, Ckor_HistoryItem* item, Ckor_MainFrame* frame, Ckor_Document* target,
              Ckor_Document* source);
// Removes the layer under one undo item and offers to remove the rest of its group. The caller
// holds the document's exclusive lock. True.
bool DeleteLayerWithGroup(Ckor_Document* document, int index);

}  // namespace layersfx
