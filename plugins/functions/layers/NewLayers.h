#pragma once
// Empty vector, text, GCP and selection layers added to a document, each as one undoable step.

#include <string>

class Ckor_Document;
class Ckor_MainFrame;

namespace layersfx {

enum class NewLayerKind { Gcp, Text, Selection, Vector };

// Inserts the new layer just above the first edit layer (at 0 without one) and makes it the
// only edit layer; true when the layer was inserted.
bool CreateNewLayer(NewLayerKind kind, Ckor_MainFrame* frame, Ckor_Document* document, const std::string& name,
                    int group, int visible, int editable);

// "Слой N", N being the layer count + 1.
std::string DefaultLayerName(int layerCount);

// The group a new layer joins when grouped with the layer at `chosen` (-1: none): that layer's
// group, or a new one that the chosen layer joins too (notified).
int GroupForNewLayer(Ckor_Document* document, int chosen);

}  // namespace layersfx
