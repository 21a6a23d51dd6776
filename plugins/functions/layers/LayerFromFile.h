#pragma once
// "LayerFromFile": the objects of files become new layers of a document, one undo item per
// file, each asked about when its projection differs from the document's.

class CKOR;
class Ckor_Document;

namespace layersfx {

bool LoadLayersFromFile(CKOR* context, Ckor_Document* document);
// Adds the layer at layerIndex to the file's undo item (opened on the first call, itemIndex
// -1); the item's index.
int RecordLayerFromFile(int itemIndex, bool severalObjects, Ckor_Document* document, int layerIndex);

}  // namespace layersfx
