#pragma once
// The user's signing templates: a list of cards, newest first, to pick one
// (the screen pops with it), rename one or delete one, one change at a
// time; a template whose PDF copy went missing is listed as missing and
// cannot be picked, only renamed or deleted. Pops with nothing when the user
// goes back. Main thread only.
#include "services/signatures/sign_template_service.h"

#include <QCoroTask>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>

namespace orvel {

class SignTemplatesScreen : public QWidget {
    Q_OBJECT
public:
    explicit SignTemplatesScreen(QWidget* parent = nullptr);
    ~SignTemplatesScreen() override;

    // Pushes the screen and completes with the template picked, or none.
    static QCoro::Task<std::optional<SignTemplate>> pick(QPointer<QWidget> context);

    const std::optional<QList<SignTemplate>>& templates() const { return _templates; }
    bool loadFailed() const { return _loadFailed; }
    bool busy() const { return _busy; }
    const std::optional<SignTemplate>& picked() const { return *_picked; }

    void reload();
    void tap(const SignTemplate& templ);
    void openMenu(const SignTemplate& templ);

protected:
    void showEvent(QShowEvent* event) override;

private:
    static QCoro::Task<void> load(QPointer<SignTemplatesScreen> self);
    static QCoro::Task<void> guard(QPointer<SignTemplatesScreen> self, std::function<QCoro::Task<bool>()> action);
    static QCoro::Task<void> menuFlow(QPointer<SignTemplatesScreen> self, SignTemplate templ);
    void showBody();

    std::optional<QList<SignTemplate>> _templates;
    bool _loadFailed = false;
    bool _busy = false;
    bool _started = false;
    std::shared_ptr<std::optional<SignTemplate>> _picked;
    QWidget* _body = nullptr;
    QWidget* _shown = nullptr;
};

// The screen of a signature request prepared from a picked template, which
// the vault's templates flow pushes. The signing screens build on this folder,
// so they register it (registerSignatureScreens); without one that flow ends
// with the pick.
using TemplateRequestFactory = std::function<QWidget*(const SignTemplate& picked)>;
void setTemplateRequestScreen(TemplateRequestFactory factory);
// The registered screen for picked, or nullptr without a factory.
QWidget* templateRequestScreenFor(const SignTemplate& picked);

} // namespace orvel
