/*
 * Wraps one fixed message in a label whose role follows the error flag, and repeats the text as
 * the widget's accessible name; a changed message needs a new StatusLine.
 */
#include "screens/account/status_line.h"

#include "screens/account/account_text.h"
#include "ui/kit/box_layout.h"

#include <QVBoxLayout>

namespace orvel {

StatusLine::StatusLine(const QString& message, bool isError, QWidget* parent)
    : QWidget(parent), _message(message), _isError(isError)
{
    setObjectName(QStringLiteral("statusLine"));
    setAccessibleName(message);
    auto* column = kit::column(this, {0, 16, 0, 0});
    KitLabel* label = accountText(
        message, [](const QWidget* w) { return accountBodyStyle(w, 0, 0, 1.5); },
        isError ? AccountTextRole::error : AccountTextRole::text);
    label->setObjectName(QStringLiteral("statusLineText"));
    column->addWidget(label);
}

} // namespace orvel
