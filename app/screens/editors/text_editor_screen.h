#pragma once
// TextEditorScreen: DOCX, ODT, RTF, text and Markdown edited paragraph by
// paragraph through a flow edit session. The document shows as a column of
// tiles; the one being edited holds the single text field. Bold, italic and
// underline act on the field's selection when there is one, the rest of the
// formatting on the whole paragraph (a side panel from a 720-wide window, a
// bottom bar below that); the tiles and the field show each run's marks. What it edits (the session, undo, find and replace, the
// format state, whether a save or leave may start) lives in its
// TextEditorState; the screen renders that state and refreshes after each
// change. Saving goes
// through the shared save flow; the page closes with its EditResult, or
// with nothing. Leaving with unsaved changes always asks first; leaving or
// closing the window while a save runs waits for it. Main thread only.
#include "screens/editors/edit_save.h"
#include "screens/editors/text_editor_state.h"
#include "services/doc_edit/editable_paragraph.h"
#include "services/doc_edit/flow_edit_session.h"
#include "ui/navigation/unsaved_work_screen.h"
#include "ui/workspace/saves_edits.h"

#include <QCoroTask>
#include <QList>
#include <QPointer>
#include <QString>
#include <QVariant>
#include <QWidget>

#include <exception>
#include <memory>
#include <optional>

class QLabel;
#include <QMap>
#include <QPlainTextEdit>
class QAbstractScrollArea;
class QVBoxLayout;
class QBoxLayout;
class QAbstractButton;

namespace orvel {

class EditorHeader;
class EditorCloseGuard;

class TextEditorScreen : public QWidget, public SavesEdits, public UnsavedWorkScreen {
    Q_OBJECT
public:
    static constexpr int maxUndo = TextEditorState::maxUndo;
    static constexpr int sidePanelFrom = 720;
    using ViewState = TextEditorState::ViewState;

    explicit TextEditorScreen(QString file, QWidget* parent = nullptr);
    ~TextEditorScreen() override;

    const QString& file() const { return _file; }
    const TextEditorState& state() const { return _state; }
    ViewState viewState() const { return _state.viewState(); }
    FlowEditSession* session() const { return _state.session(); }
    std::exception_ptr error() const { return _state.error(); }
    EditorHeader* header() const { return _header; }
    bool saving() const { return _state.saving(); }
    int undoDepth() const { return _state.undoDepth(); }
    int redoDepth() const { return _state.redoDepth(); }
    std::optional<int> editingPosition() const { return _state.editing(); }
    QPlainTextEdit* field() const { return _field; }
    // The tile of position i; null while that paragraph is out of view and
    // not edited (only the tiles in and near the view exist).
    QWidget* tile(int i) const;
    // The paragraph column's scroll area; null without paragraphs.
    QAbstractScrollArea* page() const { return _pageView; }
    // The formatting tools are in the side panel (else the bottom bar).
    bool sidePanelShown() const { return _sidePanel; }
    QWidget* tools() const { return _tools; }

    // The screen's operations, also for keys and tests.
    void startEdit(int position, bool focus = true, std::optional<std::pair<int, int>> select = std::nullopt);
    void stopEditing();
    void typed(const QString& text);
    // The field's selection changed: the tools show what it holds.
    void selected();
    void undo();
    void redo();
    void applyStyle(ParaStyle style);
    void toggleBold();
    void toggleItalic();
    void toggleUnderline();
    void applyColor(std::uint32_t argb);
    void applyAlign(ParaAlign align);
    void addParagraph();
    void deleteParagraph();
    std::pair<int, int> countMatches(const QString& query) const;
    bool findNext(const QString& query);
    int replaceAll(const QString& query, const QString& replacement);
    void showFind();
    void requestSave();
    void saveEdits() override { requestSave(); }
    bool hasUnsavedWork() const override;
    QCoro::Task<bool> confirmLeave() override;
    void requestLeave();

protected:
    void showEvent(QShowEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    bool event(QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    struct ControlKey {
        int key;
        void (TextEditorScreen::*run)();
        void (TextEditorScreen::*shifted)() = nullptr;
    };
    static const ControlKey controlKeys[8];

    static QCoro::Task<void> openOn(QPointer<TextEditorScreen> self);
    static QCoro::Task<void> saveOn(QPointer<TextEditorScreen> self);
    static QCoro::Task<void> revealOn(QPointer<TextEditorScreen> self, int position);
    bool handleKey(QKeyEvent* event);
    void open();
    void rebuild();
    void rebuildHeader();
    void rebuildBody();
    void rebuildTools();
    void syncTiles();
    void fillTile(int i);
    void layoutTiles();
    void scheduleLayout();
    void estimateHeights();
    void dropTiles();
    int tileHeightGuess(const EditableParagraph& paragraph, bool first, bool last);
    // Shows a format change the state made (changed), else nothing.
    void formatted(bool changed);
    void afterRestoring();
    void closeWith(std::optional<EditResult> result);

    QString _file;
    TextEditorState _state;
    bool _started = false;
    bool _sidePanel = false;
    bool _fillingField = false;
    bool _pageEmpty = false;
    QList<QVariant> _headerState;

    QVBoxLayout* _column = nullptr;
    EditorHeader* _header = nullptr;
    QWidget* _notice = nullptr;
    QWidget* _cutNotice = nullptr;
    QWidget* _body = nullptr;
    // The paragraph column: only tiles in and near the view exist, placed by
    // hand at offsets summed from measured heights (estimated until built).
    QAbstractScrollArea* _pageView = nullptr;
    QMap<int, QWidget*> _built;
    QList<int> _heights;
    QList<int> _offsets;
    QMap<quint32, std::pair<double, double>> _metrics;
    int _pageWidth = -1;
    bool _layingOut = false;
    bool _layoutAgain = false;
    bool _layoutPending = false;
    QPointer<QPlainTextEdit> _field;
    QWidget* _tools = nullptr;
    QBoxLayout* _bodyLayout = nullptr;
    EditorCloseGuard* _guard = nullptr;
};

} // namespace orvel
