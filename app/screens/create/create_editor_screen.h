#pragma once
// CreateEditorScreen is the full-window editor of one Create document: under
// a top bar with the name, the toolbar, "Save draft" and "Create PDF" sit the
// block palette, the canvas and the properties panel. It owns the editor's
// controller, holds the keyboard shortcuts (save, export, delete, undo and
// redo, copy and paste of a block, arrow nudges), asks before leaving with
// unsaved changes, and turns signatures and chips dropped on a page into
// stamps. Closing it deletes the draft folder of a document never saved.
// Main thread only.
#include "screens/create/create_canvas.h"
#include "screens/create/create_palette.h"
#include "screens/create/create_properties.h"
#include "screens/signatures/signature_panel.h"
#include "services/create/create_editor_controller.h"
#include "ui/navigation/unsaved_work_screen.h"
#include "ui/workspace/saves_edits.h"

#include <QCoroTask>
#include <QPointer>
#include <QTimer>
#include <QLineEdit>
#include <QWidget>

#include <optional>

class QPushButton;
class QToolButton;

namespace orvel {

class AppServices;

// The insert tools and, for a heading or text, its quick formatting.
class CreateToolbar : public QWidget {
    Q_OBJECT
public:
    explicit CreateToolbar(CreateEditorController* controller, QWidget* parent = nullptr);

private:
    void sync();
    void edit(const std::function<void(CreateBlockContent&)>& change);

    QPointer<CreateEditorController> _controller;
    QList<QToolButton*> _inserts;
    QToolButton* _addPage = nullptr;
    QWidget* _divider = nullptr;
    QToolButton* _bold = nullptr;
    QToolButton* _smaller = nullptr;
    QToolButton* _larger = nullptr;
    QToolButton* _align = nullptr;
    QToolButton* _color = nullptr;
};

class CreateEditorScreen : public QWidget, public SavesEdits, public UnsavedWorkScreen {
    Q_OBJECT
public:
    // Changes since the last saved draft; the question is the editor's own.
    bool hasUnsavedWork() const override;
    QCoro::Task<bool> confirmLeave() override;
    // services: the window's, for the draft store, the image picker and image sizes.
    CreateEditorScreen(AppServices* services, CreateDocument document, std::optional<QString> draftId,
                       QWidget* parent = nullptr);
    ~CreateEditorScreen() override;

    CreateEditorController* controller() const { return _controller; }
    CreateCanvas* canvas() const { return _canvas; }
    CreatePalette* palette() const { return _palette; }

    QCoro::Task<void> saveDraft();
    QCoro::Task<void> saveDraftWithErrors();
    void saveEdits() override;
    QCoro::Task<void> exportPdf();
    void dropped(int page, QPointF point, const SignDragItem& item);

protected:
    void showEvent(QShowEvent* event) override;
    void changeEvent(QEvent* event) override;
    bool event(QEvent* event) override;

private:
    void build();
    static QCoro::Task<void> dropItem(QPointer<CreateEditorScreen> self, int page, QPointF point, SignDragItem item);
    bool typingInField() const;
    void deleteSelected();
    void nudge(int dx, int dy);
    void guardLeaving();

    AppServices* _services;
    CreateEditorController* _controller = nullptr;
    QPointer<QWidget> _body;
    QPointer<QLineEdit> _name;
    QPointer<CreateCanvas> _canvas;
    QPointer<CreatePalette> _palette;
    QPointer<CreateProperties> _properties;
    bool _built = false;
    bool _rebuildQueued = false;
    QTimer _restyle;
    std::optional<QString> _signerName;
    std::optional<CreateBlock> _copied;
    bool _guarded = false;
    bool _leaving = false;
};

} // namespace orvel
