#pragma once
// The attribute table of a vector layer in a document window of its own.

class CKOR;
class CTableView;
class Ckor_Document;
class Ckor_Vector;
class QMdiArea;

namespace ov {

// The open table view of the layer comes to the front; else, while a document window is active
// in the area, a new window shows a new table view of the layer; else the framework's message
// for a failed command. The view shown, or null.
CTableView* ShowTableViewInArea(Ckor_Document* document, Ckor_Vector* layer, CKOR* kor, QMdiArea* area);

}  // namespace ov
