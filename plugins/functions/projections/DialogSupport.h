#pragma once
// What the projections plug-in's dialogs share: texts of the string table, numbers in the C
// locale, the questions and error boxes, the unit list, the list images of bitmap 7001 and the
// projection defaults of a fresh georeference.

#include <QIcon>
#include <QString>

#include <memory>
#include <string>

class CKOR;
class CGeoProjection;
class QComboBox;
class QGridLayout;
class QLineEdit;
class QListWidget;
class QPushButton;
class QWidget;

namespace projections {

// The table's text as shown: the Windows line ends of the stored texts become plain ones.
QString Tr(int id);
QString Shown(const std::string& text);
// The record's numbers as the dialogs show them ("%.15lf", C locale) and read them back (atof:
// C locale, a text that is not a number reads 0).
QString FormatNumber(double value);
double ReadNumber(const QString& text);

// A Yes/No warning question owned by `owner`; true for Yes.
bool AskYesNo(QWidget* owner, int captionId, const std::string& text);
// An error box owned by `owner`.
void ShowError(QWidget* owner, const std::string& text);

// Fills a unit box with every row of the unit table (name, code as item data) and selects the
// row of `unit`; none when no row has that code.
void FillUnits(QComboBox* box, int unit);

// The default projection of a fresh georeference of the context's application.
std::unique_ptr<CGeoProjection> DefaultProjection(CKOR* kor);

// Image `index` of bitmap 7001 (16 by 16 each; the button-face colour is transparent).
QIcon ListImage(CKOR* kor, int index);
// Makes a list a list of names with small icons, single selection, selection always shown.
void SetupNameList(QListWidget* list);

// Small builders of the dialogs' controls; `id` becomes the object name.
QLineEdit* AddEdit(QWidget* parent, QGridLayout* grid, int row, int labelId, int id, bool readOnly = false);
QPushButton* AddButton(QWidget* parent, int textId, int id);

}  // namespace projections
