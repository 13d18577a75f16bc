/*
 * Builds the failed-load screen by filling in EmptyState: the retry button goes in as its action
 * and the empty message leaves that row out. The retry callback is moved along from create to the
 * button, which keeps it.
 */
#include "ui/kit/error_state.h"

#include "ui/catalogue_of.h"
#include "l10n/app_localizations.h"

#include "ui/kit/kit_button.h"

namespace orvel {

namespace {

QWidget* retryButton(const QString& label, std::function<void()> onRetry)
{
    auto* button = new KitButton(KitButton::Kind::tonal, KitIcon::refresh, label, std::move(onRetry));
    // A fixed object name lets the button be found whatever language its label is in.
    button->setObjectName(QStringLiteral("errorStateRetry"));
    return button;
}

} // namespace

ErrorState::ErrorState(const QString& title, const QString& retryLabel, std::function<void()> onRetry, QWidget* parent)
    : EmptyState(KitIcon::error, title, QString(), retryButton(retryLabel, std::move(onRetry)), parent)
{
}

ErrorState* ErrorState::create(const QWidget* context, std::function<void()> onRetry, QWidget* parent)
{
    const AppLocalizations& l10n = l10nOf(context);
    return new ErrorState(l10n.smLoadFailed(), l10n.smRetry(), std::move(onRetry), parent);
}

} // namespace orvel
