/*
 * Builds the provider question as a dialog in an overlay on the context's window and suspends
 * until it is closed. The answer travels as the dialog's result number: the button for position i
 * ends with i + 1 and "Not now" with 0, and the last line turns the number back into a pointer
 * from the list. The coroutine holds its own copy of the list, so the positions stay valid while
 * the dialog is open.
 */
#include "ui/desktop/cloud_prompt.h"

#include "services/cloud/cloud_provider.h"
#include "ui/catalogue_of.h"
#include "ui/cloud/cloud_brand_icon.h"
#include "ui/dialogs/dialog_overlay.h"
#include "ui/kit/box_layout.h"
#include "ui/kit/kit_paint.h"
#include "ui/kit/label_text.h"
#include "ui/kit/plain_label.h"
#include "ui/theme/theme_scope.h"

#include <QCoroSignal>
#include <QDialog>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace orvel {

QCoro::Task<CloudProvider*> showCloudPrompt(QPointer<QWidget> context, QList<CloudProvider*> providers)
{
    // The context is needed only up to the wait. After it just the result and the list are read,
    // so the context may be gone by then.
    if (!context) {
        co_return nullptr;
    }
    const auto catalogue = catalogueOf(context);
    const OrvelTheme& theme = ThemeScope::of(context);
    const DesktopPalette& desk = DesktopThemeContext::desk(context);

    auto* dialog = new QDialog;
    dialog->setObjectName(QStringLiteral("orvelDialog"));
    dialog->setProperty("orvelDialogKind", QStringLiteral("cloudPrompt"));
    // The content is 420 wide at most, inside the dialog's 24 margins.
    // (narrower only when the window is).
    dialog->setMinimumWidth(420 + 48);
    dialog->setMaximumWidth(420 + 48);
    auto* layout = kit::column(dialog, {24, 24, 24, 24}, 0);
    auto* title = new PlainLabel(catalogue->desktopCloudPromptTitle(), dialog);
    title->setObjectName(QStringLiteral("orvelDialogTitle"));
    title->setWordWrap(true);
    title->setFont(kit::fontOf(theme.text.headlineSmall, title->text()));
    layout->addWidget(title);
    layout->addSpacing(16);

    // A copy, so that the new size does not change the theme's own style.
    TextStyle bodyStyle = theme.text.bodyMedium;
    bodyStyle.size = 13.5;
    // The line height of 1.45 as rich text, in the muted colour.
    QLabel* body = kit::markupLabel(QStringLiteral("<p style=\"line-height:145%; color:%1\">%2</p>")
                                        .arg(desk.muted.name(), catalogue->desktopCloudPromptBody().toHtmlEscaped()),
                                    dialog);
    body->setObjectName(QStringLiteral("cloudPromptBody"));
    body->setWordWrap(true);
    body->setFont(kit::fontOf(bodyStyle, catalogue->desktopCloudPromptBody()));
    layout->addWidget(body);
    layout->addSpacing(16);

    for (int i = 0; i < providers.size(); ++i) {
        CloudProvider* provider = providers.at(i);
        auto* button = new QPushButton(kit::asWritten(catalogue->cloudBackupConnectTo(provider->name())), dialog);
        button->setObjectName(QStringLiteral("cloudPromptProvider"));
        button->setProperty("providerId", provider->id());
        // Rendered at the context's pixel ratio: at ratio 2 the 20 unit icon gets 40 pixels a side
        // and stays sharp.
        button->setIcon(QIcon(CloudBrandIcon::pixmap(provider->id(), 20, context->devicePixelRatioF())));
        button->setIconSize(QSize(20, 20));
        button->setMinimumHeight(44);
        button->setCursor(Qt::PointingHandCursor);
        // Qt makes push buttons inside a QDialog auto-default, which lets Enter press one.
        // Switched off here and on the button below, so Enter does not pick an answer that way.
        button->setAutoDefault(false);
        // Full width, at least 44 high, its logo and label at the start.
        button->setStyleSheet(QStringLiteral("QPushButton { text-align: left; padding-left: 14px; min-height: 42px; }"));
        // Counted from 1 because 0 is taken by "Not now" and equals QDialog::Rejected. The lambda
        // copies the number, so it does not depend on the loop variable.
        const int choice = i + 1;
        QObject::connect(button, &QPushButton::clicked, dialog, [dialog, choice] { dialog->done(choice); });
        if (i > 0) {
            layout->addSpacing(8);
        }
        layout->addWidget(button);
    }
    layout->addSpacing(12);
    auto* later = new QPushButton(kit::asWritten(catalogue->tasksBatteryDismiss()), dialog);
    later->setObjectName(QStringLiteral("cloudPromptNotNow"));
    later->setProperty("orvelButton", QStringLiteral("text"));
    later->setCursor(Qt::PointingHandCursor);
    later->setAutoDefault(false);
    QObject::connect(later, &QPushButton::clicked, dialog, [dialog] { dialog->done(0); });
    layout->addWidget(later, 0, Qt::AlignRight);

    auto* overlay = new DialogOverlay(context->window(), dialog, true);
    auto closing = overlay->waitClosed();
    const int result = co_await std::move(closing);
    // With three providers the results 1 to 3 give positions 0 to 2; 0 and numbers outside the
    // list give null.
    co_return result >= 1 && result <= providers.size() ? providers.at(result - 1) : nullptr;
}

} // namespace orvel
