#pragma once
// What a template kind produces before it is filled in: the pages of a
// built-in, made-up example of the kind, laid out once per opening, and
// "Fill in", which starts an empty flow of that kind. useSavedTemplate opens
// the flow prefilled from a saved template. Laid out by the tool scaffold.
// Main thread only.
#include "screens/templates/template_preview_pages.h"
#include "screens/templates/template_scaffold.h"
#include "screens/templates/template_screen.h"
#include "services/templates/template_document.h"
#include "services/templates/template_store.h"
#include "ui/kit/primary_button.h"
#include "ui/scaffold/tool_frame.h"

#include <QCoroTask>
#include <QPointer>
#include <QWidget>

#include <memory>

namespace orvel {

class ToolScaffold;

// The made-up example of each kind and the look it is shown in (the kind's
// own accent, whatever was chosen elsewhere).
TemplateData templateSampleData(TemplateKind kind);
TemplateStyle templateSampleStyle(TemplateKind kind);

// Pushes the flow for the saved template's kind, starting from the template,
// and completes when it closes; nothing when context is gone.
QCoro::Task<void> useSavedTemplate(QPointer<QWidget> context, SavedTemplate saved);

class TemplateSampleScreen : public TemplateScreen {
    Q_OBJECT
public:
    explicit TemplateSampleScreen(TemplateKind kind, QWidget* parent = nullptr);
    ~TemplateSampleScreen() override;

    TemplateKind kind() const { return _kind; }
    std::shared_ptr<PendingPages> pages() const { return _pages; }
    TemplatePreviewPages* previewPages() const { return _view; }
    PrimaryButton* primaryButton() const { return _button; }

    // Pushes an empty flow of the kind; completes when it closes.
    QCoro::Task<void> fillIn();

private:
    void rebuild() override;

    TemplateKind _kind;
    std::shared_ptr<PendingPages> _pages;
    QPointer<PrimaryButton> _button;
    QPointer<TemplatePreviewPages> _view;
};

} // namespace orvel
