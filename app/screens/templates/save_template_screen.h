#pragma once
// Keeps a filled-in form as a saved template: a name and which parts of the
// form to keep (personal or business details, the look, the terms, the
// customer or recipient), reduced with keepOnly and added to TemplateStore.
// Pushed as a page by the flow's save step; its route answers true once it
// has saved, nothing when the user leaves without saving. Laid out by the
// tool scaffold. Main thread only.
#include "screens/templates/template_scaffold.h"
#include "screens/templates/template_screen.h"
#include "services/templates/template_document.h"
#include "services/templates/template_forms.h"
#include "ui/scaffold/tool_frame.h"

#include <QCoroTask>
#include <QList>
#include <QPointer>
#include <QWidget>

class QLineEdit;

namespace orvel {

class AppLocalizations;
class PrimaryButton;
class ToolScaffold;

QString toString(TemplateKeep keep);

class SaveTemplateScreen : public TemplateScreen {
    Q_OBJECT
public:
    SaveTemplateScreen(TemplateKind kind, TemplateData data, TemplateStyle style, QString suggestedName,
                       QWidget* parent = nullptr);
    ~SaveTemplateScreen() override;

    // The parts offered for kind, in switch order: look always, the others
    // where the kind's form has fields for them.
    static QList<TemplateKeep> offered(TemplateKind kind);
    static QString label(const AppLocalizations& l10n, TemplateKind kind, TemplateKeep keep);

    const QList<TemplateKeep>& keep() const { return _keep; }
    bool saving() const { return _saving; }
    QLineEdit* nameField() const { return _name; }
    PrimaryButton* primaryButton() const { return _button; }

    void setKept(TemplateKeep part, bool on);
    QCoro::Task<void> save();

private:
    void rebuild() override;
    void refreshButton();

    TemplateKind _kind;
    TemplateData _data;
    TemplateStyle _style;
    QList<TemplateKeep> _keep{TemplateKeep::details, TemplateKeep::look, TemplateKeep::terms};
    bool _saving = false;

    QLineEdit* _name;
    QPointer<PrimaryButton> _button;
};

} // namespace orvel
