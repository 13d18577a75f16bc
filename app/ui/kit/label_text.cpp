/*
 * Prepares texts for Qt controls that would otherwise read "&" or markup in them, and manages the
 * tooltip of a cut text. setCutTooltip remembers its last text in a dynamic property of the
 * control, so it can be called after every text or size change.
 */
#include "ui/kit/label_text.h"

#include <QAbstractButton>
#include <QAction>
#include <QMenu>
#include <QTextDocument>
#include <QVariant>
#include <QWidget>

namespace orvel::kit {

namespace {
// The tooltip setCutTooltip set last, to tell it from one the owner set.
constexpr const char* cutTooltip = "orvelCutTooltip";
} // namespace

QString asWritten(const QString& text)
{
    return QString(text).replace(QLatin1Char('&'), QStringLiteral("&&"));
}

void setTextAsWritten(QAbstractButton* button, const QString& text)
{
    // Only the visible text is doubled; the accessible name is stored unchanged, so a screen
    // reader does not meet "&&".
    button->setText(asWritten(text));
    button->setAccessibleName(text);
}

QAction* addActionAsWritten(QMenu* menu, const QString& text)
{
    return menu->addAction(asWritten(text));
}

QString plainToolTip(const QString& text)
{
    return Qt::mightBeRichText(text) ? Qt::convertFromPlainText(text, Qt::WhiteSpaceNormal) : text;
}

void setToolTipText(QWidget* widget, const QString& text)
{
    widget->setToolTip(plainToolTip(text));
}

void setToolTipText(QAction* action, const QString& text)
{
    action->setToolTip(plainToolTip(text));
}

void setCutTooltip(QWidget* control, const QString& text, bool cut)
{
    const QString ours = control->property(cutTooltip).toString();
    if (cut) {
        // Fills an empty tooltip or replaces our own earlier one, so a changed text that is still
        // cut gets its new words. The comparison uses plainToolTip because that is the form that
        // was set.
        if (control->toolTip().isEmpty() || control->toolTip() == plainToolTip(ours)) {
            setToolTipText(control, text);
            control->setProperty(cutTooltip, text);
        }
    } else if (!ours.isEmpty()) {
        // If the owner has put other words there since, they stay, and only our record is dropped.
        if (control->toolTip() == plainToolTip(ours)) {
            control->setToolTip({});
        }
        control->setProperty(cutTooltip, QVariant());
    }
}

} // namespace orvel::kit
