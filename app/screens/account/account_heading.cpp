/*
 * Shows the title and the accent as one rich text label, so that they wrap as a single paragraph
 * in two colours. The colours are written into the text itself, so restyle() rebuilds the whole
 * text when the theme changes. The constructor leaves the label empty, and the polish event fills
 * it.
 */
#include "screens/account/account_heading.h"

#include "screens/account/account_text.h"
#include "ui/kit/box_layout.h"
#include "ui/kit/plain_label.h"
#include "ui/theme/style_builders.h"
#include "ui/theme/theme_scope.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

namespace orvel {

AccountHeading::AccountHeading(QString title, std::optional<QString> accent, std::optional<QString> description,
                               double size, QWidget* parent)
    : QWidget(parent), _title(std::move(title)), _accent(std::move(accent)), _size(size), _label(kit::markupLabel())
{
    setObjectName(QStringLiteral("accountHeading"));
    auto* layout = kit::column(this, {}, 0);
    _label->setObjectName(QStringLiteral("accountHeadingText"));
    _label->setWordWrap(true);
    // The plain text is given here because the label's own text carries markup.
    _label->setAccessibleName(text());
    layout->addWidget(_label);
    if (description) {
        layout->addSpacing(14);
        KitLabel* below = accountText(
            *description, [](const QWidget* w) { return accountBodyStyle(w, 15); }, AccountTextRole::muted);
        below->setObjectName(QStringLiteral("accountHeadingDescription"));
        below->setMaximumWidth(320);
        // In a row of its own, so the column asks its height at the width it
        // really gets, not at the column's.
        auto* row = new QHBoxLayout;
        row->setContentsMargins(0, 0, 0, 0);
        row->setSpacing(0);
        row->addWidget(below, 1);
        row->addStretch(0);
        layout->addLayout(row);
    }
    layout->addSpacing(26);
}

bool AccountHeading::event(QEvent* event)
{
    // Polish gives the first styling before the heading is shown; the other two follow a change of
    // palette or style.
    if (event->type() == QEvent::Polish || event->type() == QEvent::PaletteChange
        || event->type() == QEvent::StyleChange) {
        restyle();
    }
    return QWidget::event(event);
}

void AccountHeading::restyle()
{
    const TextStyle style = heroStyle(this, _size);
    _label->setFont(style.font());
    const QColor ink = accountRoleColor(this, AccountTextRole::text);
    const QColor accent = accountRoleColor(this, AccountTextRole::accent);
    // Escaping comes first; the other way round, the line break tags would be escaped too and
    // appear as text.
    auto html = [](const QString& text) { return text.toHtmlEscaped().replace(QLatin1Char('\n'), QStringLiteral("<br>")); };
    // Both values go into one arg() call, so a percent sign and digit in the title are not taken
    // for a placeholder.
    QString rich = QStringLiteral("<span style=\"color:%1\">%2</span>").arg(ink.name(), html(_title));
    // Nothing is put between title and accent, so a space or line break has to be part of one of
    // the strings.
    if (_accent) {
        rich += QStringLiteral("<span style=\"color:%1\">%2</span>").arg(accent.name(), html(*_accent));
    }
    _label->setText(rich);
}

} // namespace orvel
