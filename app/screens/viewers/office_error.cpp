/*
 * Turns a stored exception into a message with two ways on, retry and another app. The view keeps
 * the exception and not just its text, so build() can word it again in a new language: it runs
 * from the constructor and after each change of language, and replaces the whole content.
 * messageFor() is static and needs no view, only an error and a catalogue.
 */
#include "screens/viewers/office_error.h"

#include "core/app_exception.h"
#include "core/async_tasks.h"
#include "core/exception_as.h"
#include "services/jobs/describe_error.h"
#include "services/office/office_preview_exception.h"
#include "ui/catalogue_of.h"
#include "ui/kit/box_layout.h"
#include "ui/kit/empty_state.h"
#include "ui/kit/label_text.h"
#include "ui/library/file_actions.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

namespace orvel {

namespace {

// An error of another kind gives a null pointer here and counts as not too large, so its retry
// stays on offer.
bool isTooLarge(std::exception_ptr error)
{
    const auto* preview = exceptionAs<OfficePreviewException>(error);
    return preview && preview->problem() == OfficePreviewProblem::tooLarge;
}

} // namespace

// Goes from the narrowest type to the widest: the preview's own problems first, then any standard
// exception, then the generic text. Asked first, the standard type could also match errors that
// have a better message.
QString OfficeError::messageFor(std::exception_ptr error, const AppLocalizations& l10n)
{
    if (const auto* preview = exceptionAs<OfficePreviewException>(error)) {
        switch (preview->problem()) {
        case OfficePreviewProblem::encrypted: return l10n.viewerOfficeEncrypted();
        case OfficePreviewProblem::corrupt: return l10n.viewerOfficeCorrupt();
        case OfficePreviewProblem::tooLarge: return l10n.viewerOfficeTooLarge();
        case OfficePreviewProblem::failed:
            // The cause in the user's words when it has them, else the preview's own.
            if (const auto* cause = exceptionAs<AppException>(preview->cause())) {
                return describeError(*cause, l10n);
            }
            return l10n.viewerOfficeFailed();
        }
    }
    if (const auto* other = exceptionAs<std::exception>(error)) {
        return describeError(*other, l10n);
    }
    // Reached by something thrown that is no std::exception, such as a plain int.
    return l10n.coreErrGeneric();
}

OfficeError::OfficeError(std::exception_ptr error, QString file, std::function<void()> onRetry, QWidget* parent)
    : QWidget(parent)
    , _error(std::move(error))
    , _file(std::move(file))
    , _onRetry(std::move(onRetry))
{
    setObjectName(QStringLiteral("OfficeError"));
    // The layout is installed once, before build(), which only adds to it through layout().
    kit::column(this, {});
    build();
}

void OfficeError::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    // Only this view's own children go: the event reaches them after this.
    if (event->type() == QEvent::LanguageChange) {
        build();
    }
}

void OfficeError::build()
{
    // Null on the first call, when this does nothing. Later it removes the old content from the
    // layout before the new one is added.
    delete _content;
    const auto l10n = catalogueOf(this);
    // Set anew with the content, so message() matches the text on screen.
    _message = messageFor(_error, *l10n);
    auto* buttons = new QWidget;
    auto* row = kit::row(buttons, {}, 8);
    auto* retry = new QPushButton(kit::asWritten(l10n->smRetry()));
    retry->setObjectName(QStringLiteral("OfficeErrorRetry"));
    retry->setProperty("orvelButton", QStringLiteral("filled"));
    // The connection holds its own copy of the callback; with an empty one the press does nothing.
    connect(retry, &QPushButton::clicked, this, [onRetry = _onRetry] {
        if (onRetry) {
            onRetry();
        }
    });
    auto* elsewhere = new QPushButton(kit::asWritten(l10n->uiActionOpenInAnotherApp()));
    elsewhere->setObjectName(QStringLiteral("OfficeErrorOpenElsewhere"));
    QPointer<OfficeError> self(this);
    connect(elsewhere, &QPushButton::clicked, this, [self] {
        if (self) {
            unawaited(openExternally(self.data(), self->_file), QStringLiteral("OfficeError.open"));
        }
    });
    // A retry of a file too large to preview meets the same bound.
    retry->setVisible(!isTooLarge(_error));
    row->addWidget(retry);
    row->addWidget(elsewhere);
    _content = new EmptyState(KitIcon::error, l10n->viewerOfficeCantOpen(), _message, buttons);
    layout()->addWidget(_content);
}

} // namespace orvel
