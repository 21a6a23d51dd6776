#pragma once
// The kernel's toolbar: every toolbar of the system (the program's standard and function
// toolbars, plug-in toolbars on the main frame or in their panels). Its buttons are kept by
// command key when saved, so a saved toolbar survives a new assignment of command ids; loading
// drops buttons of commands that are gone and appends the creator's buttons that the saved
// state lacks. Tooltips come from the function registry's captions, the buttons are laid out in
// rows (wrap flags, 5-pixel row gaps, separators stretched to the row height) in a child widget
// of our own, and the toolbar remembers its context and the point of the last click.
// A toolbar hidden on purpose (most function toolbars at start) keeps its buttons but makes
// their widgets when it is first shown: until then it has no button widgets.

#include <QAction>
#include <QPoint>
#include <QToolBar>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

class CKOR;
class CCmdUI;
class QSettings;

// A button: a command id (0 separator), its text and picture, and the kernel context.
class COV_ToolBarButton : public QAction {
    Q_OBJECT
public:
    // The style bits of a button.
    enum : uint32_t { kCheckBox = 2, kGroup = 4, kCheckGroup = 6, kStateChecked = 0x10000,
                      kStatePressed = 0x20000, kStateDisabled = 0x40000, kStateHidden = 0x80000,
                      kStateIndeterminate = 0x100000, kWrap = 0x200000 };

    explicit COV_ToolBarButton(CKOR* kor = nullptr, uint32_t id = 0, const QString& text = QString(),
                               uint32_t style = 0);
    ~COV_ToolBarButton() override;

    virtual void Init(CKOR* kor) { m_kor = kor; }
    CKOR* GetKor() const { return m_kor; }
    uint32_t GetID() const { return m_id; }
    void SetID(uint32_t id);
    uint32_t GetStyle() const { return m_style; }
    void SetStyle(uint32_t style);
    bool IsSeparator() const { return m_id == 0; }
    bool Wraps() const { return (m_style & kWrap) != 0; }
    void SetWrap(bool wrap);

    // A new button of the same kind with the same id, text, picture and style (CopyFrom).
    virtual COV_ToolBarButton* Clone() const;
    // The widget that shows the button in a toolbar's row layout; a tool button by default.
    virtual QWidget* CreateWidget(QWidget* parent);
    // The button's own data kept with the toolbar's saved state (none by default); loading
    // refuses a malformed value with false and changes nothing.
    virtual QByteArray SaveButtonData() const { return {}; }
    virtual bool LoadButtonData(const QByteArray& data) { (void)data; return true; }

private:
    CKOR* m_kor;
    uint32_t m_id;
    uint32_t m_style;
};

class COV_ToolBar : public QToolBar {
    Q_OBJECT
public:
    COV_ToolBar();
    COV_ToolBar(CKOR* kor, int locked);
    ~COV_ToolBar() override;

    // Stores the context and gives it to every button.
    virtual void Init(CKOR* kor);
    CKOR* GetKor() const { return m_kor; }
    const QPoint& GetClickPoint() const { return m_click; }
    bool IsLocked() const { return m_locked; }
    bool IsFunctionToolBar() const { return m_functionToolbar; }
    bool CommandsEnabled() const { return m_commandsEnabled; }
    // With the framework-layout flag Qt's own toolbar layout places the buttons.
    void SetFrameworkLayout(bool on);
    bool FrameworkLayout() const { return m_frameworkLayout; }

    // Buttons. The toolbar takes the button; position -1 appends. The index, or -1.
    int InsertButton(COV_ToolBarButton* button, int position = -1);
    int InsertSeparator(int position = -1);
    void RemoveButton(int index);
    void RemoveAllButtons();
    int GetCount() const { return static_cast<int>(m_buttons.size()); }
    COV_ToolBarButton* GetButton(int index) const;
    // The first button with that command id, or -1.
    int FindID(uint32_t id) const;
    // The widget that shows a button (null under the framework layout, and in a toolbar hidden
    // on purpose that has not been shown since its buttons came).
    QWidget* ButtonWidget(int index) const;

    // Shows or hides the toolbar; a first showing makes the button widgets first.
    void setVisible(bool visible) override;

    // The caption of the button's command from the function registry; false when the registry
    // does not know it (the button's own text stays).
    virtual bool OnUserToolTip(const COV_ToolBarButton* button, QString& text) const;
    // A control button's notification: posts the command (id, code, lParam) to the owner unless
    // the button declines or the toolbar is being destroyed. True when handled.
    virtual bool NotifyControlCommand(COV_ToolBarButton* button, bool accelerator, int notifyCode, intptr_t lParam);
    // The button's own answer to a notification; true by default.
    virtual bool ButtonAcceptsNotify(COV_ToolBarButton* button, int notifyCode) { (void)button; (void)notifyCode; return true; }

    // The saved buttons under `group`: "Keys" (the command keys, empty for commands outside the
    // registry) and "Ids" (the ids of those). Loading drops the buttons of unknown keys and
    // appends the current buttons the saved state lacks; 0 when nothing usable was saved.
    virtual int LoadState(QSettings& profile, const QString& group);
    int SaveState(QSettings& profile, const QString& group) const;

    // Sets each button's enabled and checked state from the update handler.
    void UpdateCmdUI(const std::function<void(CCmdUI*)>& update);

    // The row layout's size for the given orientation.
    QSize CalcSize(bool vertical) const;
    // Lays the rows out again (a button's widget changed its size).
    void RecalcLayout() { Relayout(); }

signals:
    // A control button's command, delivered later on the user-interface thread.
    void controlCommand(unsigned int id, int notifyCode, qintptr lParam);

protected:
    void mousePressEvent(QMouseEvent* e) override;
    bool eventFilter(QObject* watched, QEvent* e) override;

private:
    void Rebuild();
    // Whether button widgets wait for the toolbar's showing: it is hidden on purpose and has
    // none yet (widgets made before stay in step with the buttons).
    bool WidgetsWait() const;
    void AttachButton(COV_ToolBarButton* button, int position);
    void Relayout();
    void ForwardTriggers(QWidget* w);
    bool CheckBadFunctions();
    void CheckNewFunctions(const std::vector<COV_ToolBarButton*>& copies);

    CKOR* m_kor;
    bool m_locked;
    bool m_commandsEnabled = true;
    bool m_frameworkLayout = false;
    QPoint m_click;
    std::vector<COV_ToolBarButton*> m_buttons;
    std::vector<QWidget*> m_widgets;
    // The buttons have no widgets yet: the next showing makes them.
    bool m_widgetsPending = false;
    bool m_makingWidgets = false;
    QWidget* m_area = nullptr;
    QAction* m_areaAction = nullptr;

protected:
    bool m_functionToolbar = false;
};

// A toolbar of a plug-in's functions: never offered in the list of toolbars to show or hide.
class COV_FunctionToolBar : public COV_ToolBar {
    Q_OBJECT
public:
    COV_FunctionToolBar(CKOR* kor, int locked);
    ~COV_FunctionToolBar() override;
    bool AllowShowOnList() const { return false; }
};
