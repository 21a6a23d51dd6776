#pragma once
// A whole DXF drawing read into a document: points, lines, polylines, circles and ellipses into
// the vector layer being read (blocks expanded in place through their INSERTs), TEXT and
// MTEXT into one text layer, and one empty vector layer per further LAYER table entry.

#include <string>
#include <string_view>

class CDxfReader;
class COV_FileInfo;
class Ckor_Document;
class Ckor_LayerObject;

// Refused above this many objects (block expansions counted in).
constexpr long long kDxfMaxObjects = 1LL << 24;
// INSERTs nested deeper than this expand to nothing.
constexpr int kDxfMaxInsertDepth = 32;

// 1 read; 0 without a vector layer; 0 with error 6 for a damaged file or one that would make
// more than kDxfMaxObjects objects (3 for a file that could not be read), with nothing added
// to the document and a kernel message that says why (for a damaged file: the line or byte
// offset where it broke and what was expected there).
int DxfImportDrawing(COV_FileInfo* file, CDxfReader& reader, Ckor_Document* document, Ckor_LayerObject* object);

// The catalogue line of a resolved linetype name: 1 "Simple" (CONTINUOUS, Continuous and
// every name but the two below), 23 for DASHED, 9 for DOT.
int DxfLineCatalogueIndex(std::string_view name);
// A text of the drawing in Windows-1251, from the reader's encoding.
std::string DxfTextToCp1251(const CDxfReader& reader, std::string_view bytes);
