#pragma once
// The screen on which one template kind is filled in and made into a PDF, in
// three steps: details (the form, and for invoices the line items), look
// (font, size, colour, paper) and save (page previews, save as PDF into the
// library, save as a reusable template). It opens empty, or prefilled from a
// saved template. The fields and item rows outlive the frame's rebuilds, so
// typing keeps its place and focus. Every back request steps back one step;
// from the first step it leaves, after asking when something was typed and
// no PDF was saved since. Laid out by the tool scaffold. Main thread only.
#include "screens/templates/template_items_editor.h"
#include "screens/templates/template_look_controls.h"
#include "screens/templates/template_preview_pages.h"
#include "screens/templates/template_scaffold.h"
#include "screens/templates/template_screen.h"
#include "services/templates/template_document.h"
#include "services/templates/template_pdf_requests.h"
#include "services/templates/template_service.h"
#include "services/templates/template_store.h"
#include "ui/flow/busy_state.h"
#include "ui/kit/primary_button.h"
#include "ui/navigation/unsaved_work_screen.h"
#include "ui/scaffold/tool_frame.h"

#include <QCoroTask>
#include <QList>
#include <QPointer>
#include <QWidget>

#include <memory>
#include <optional>

namespace orvel {

class TemplateField;
class TemplateItemRow;
class ToolScaffold;

enum class TemplateStep { details, look, save };
QString toString(TemplateStep step);

class TemplateFlowScreen : public TemplateScreen, public UnsavedWorkScreen {
    Q_OBJECT
public:
    explicit TemplateFlowScreen(TemplateKind kind, std::optional<SavedTemplate> saved = std::nullopt,
                                QWidget* parent = nullptr);
    ~TemplateFlowScreen() override;

    TemplateKind kind() const { return _kind; }
    const std::optional<SavedTemplate>& savedTemplate() const { return _template; }
    TemplateStep step() const { return _step; }
    TemplateStep reached() const { return _reached; }
    const TemplateStyle& style() const { return _style; }
    bool edited() const { return _edited; }
    // Typed and not yet made into a PDF; the question is the form's own.
    bool hasUnsavedWork() const override { return !_leaving && _edited && !_result; }
    QCoro::Task<bool> confirmLeave() override;
    const std::optional<TemplatePdfResult>& result() const { return _result; }
    bool busy() const { return _busy.busy(); }
    std::shared_ptr<PendingPages> preview() const { return _preview; }

    // The form as it stands: trimmed fields that are not empty, the rows that say something.
    TemplateData data() const;
    // Something besides the date is filled in.
    bool hasContent() const;
    QString suggestedName() const;

    TemplateField* field(const QString& key) const;
    QList<TemplateField*> fields() const { return _fields; }
    QList<TemplateItemRow*> rows() const { return _rows; }
    TemplateItemsEditor* itemsEditor() const { return _itemsEditor; }
    TemplateStepBar* stepBar() const { return _stepBar; }
    PrimaryButton* primaryButton() const { return _button; }
    QWidget* saveTemplateButton() const { return _saveTemplateButton; }
    TemplatePreviewPages* previewPages() const { return _previewView; }

    void goTo(TemplateStep step);
    // One step back, or the leave question and the close from the first step.
    QCoro::Task<void> back();
    void addRow();
    void removeRow(TemplateItemRow* row);
    void setFontFamily(const QString& family);
    void setSizeStep(TemplateSizeStep step);
    void setAccent(QRgb accent);
    void setPaper(TemplatePaper paper);
    QCoro::Task<void> savePdf();
    QCoro::Task<void> saveTemplate();

protected:
    void shown() override;

private:
    BusyState::Hooks hooks();
    void changed();
    void restyle(const std::function<void()>& change);
    // Whether the back request may close the screen (after the question).
    QCoro::Task<bool> mayLeave();
    void guardLeaving();
    void rebuild() override;
    QWidget* detailsStep();
    QWidget* lookStep();
    QWidget* saveStep();
    // Takes the kept fields and rows back before the frame goes.
    void keepInputs();

    TemplateKind _kind;
    std::optional<SavedTemplate> _template;
    BusyState _busy;
    TemplateStep _step = TemplateStep::details;
    TemplateStep _reached = TemplateStep::details;
    TemplateStyle _style;
    QList<TemplateField*> _fields;
    QList<TemplateItemRow*> _rows;
    bool _edited = false;
    std::shared_ptr<PendingPages> _preview;
    std::optional<TemplatePdfResult> _result;
    bool _ready = false;
    bool _lastContent = false;
    bool _guarded = false;
    bool _leaving = false;

    QPointer<PrimaryButton> _button;
    QPointer<TemplateItemsEditor> _itemsEditor;
    QPointer<TemplateStepBar> _stepBar;
    QPointer<QWidget> _saveTemplateButton;
    QPointer<TemplatePreviewPages> _previewView;
};

} // namespace orvel
