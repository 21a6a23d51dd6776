#pragma once
// The create-gradient dialog: the list of the store's gradients (renamed, deleted, added to)
// and a new gradient made from 2 to 255 key colours. OK writes the whole list to the store.

#include <QDialog>
#include <QImage>

#include "GradientSet.h"

class CCmdUI;
class CKOR;
class QComboBox;
class QLabel;
class QLineEdit;
struct OV_PARAM;

namespace tones {

class CCreateGradient : public QDialog {
public:
    explicit CCreateGradient(QWidget* parent = nullptr);
    // Stores the context; 256 colours and two keys for the new gradient; then builds the dialog.
    void Setup(CKOR* context);

    CGradientSet& Set() { return m_set; }
    CKeyGradient& KeyGradient() { return m_new; }
    int KeyCount() const { return m_keyCount; }
    const QImage& Preview() const { return m_preview; }
    QComboBox* GradientCombo() const { return m_gradients; }
    QComboBox* KeyCombo() const { return m_keys; }

    void RefreshList();
    void RefreshKeys();
    void DrawPreview();
    void EditKey(int key);

    void accept() override;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void SetKeyCount(int count, bool writeBack);
    void ShowSelectedName();

    CKOR* m_context = nullptr;
    int m_low = 0;
    int m_high = 255;
    CGradientSet m_set;
    CKeyGradient m_new;
    int m_keyCount = 2;
    int m_maxKeys = 256;
    QImage m_preview;
    QComboBox* m_keys = nullptr;
    QLabel* m_previewArea = nullptr;
    QComboBox* m_gradients = nullptr;
    QLineEdit* m_keyCountEdit = nullptr;
    QLineEdit* m_selectedName = nullptr;
    QLineEdit* m_newName = nullptr;
    QLabel* m_count = nullptr;
};

bool CreateColorGradient(CKOR* context, OV_PARAM* param);
bool CreateColorGradientCheck(CKOR* context, CCmdUI* update);

}  // namespace tones
