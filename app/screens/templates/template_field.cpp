/*
 * Builds a labelled input around either a QLineEdit or a QPlainTextEdit, chosen once in the
 * constructor by the line count. Exactly one of _line and _area is set, and the other methods
 * branch on that. Both editors report typing through edited, which the _setting flag holds back
 * while setText runs.
 */
#include "screens/templates/template_field.h"

#include "services/templates/template_forms.h"
#include "ui/kit/box_layout.h"
#include "ui/kit/kit_label.h"
#include "ui/kit/kit_paint.h"

#include <QFontMetrics>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QRegularExpressionValidator>
#include <QVBoxLayout>

namespace orvel {

// The line count is held to 1 to 8, so 0 gives a one-line field and 20 gives 8 lines.
TemplateField::TemplateField(const QString& key, int lines, bool numeric, QWidget* parent)
    : QWidget(parent), _key(key), _lines(std::clamp(lines, 1, 8))
{
    setObjectName(QStringLiteral("tpl-field-") + key);
    auto* column = kit::column(this, {}, 6);
    _label = new KitLabel(QString(), kit::smallStyle);
    column->addWidget(_label);
    if (_lines == 1) {
        _line = new QLineEdit;
        _line->setMinimumHeight(40);
        if (numeric) {
            // The whole text made of the characters an amount may hold.
            _line->setValidator(new QRegularExpressionValidator(
                QRegularExpression(QStringLiteral("(?:%1)*").arg(amountInputFilter().pattern())), _line));
        }
        connect(_line, &QLineEdit::textChanged, this, [this] {
            if (!_setting) {
                emit edited();
            }
        });
        column->addWidget(_line);
    } else {
        _area = new QPlainTextEdit;
        // Tab moves on to the next field instead of typing a tab character.
        _area->setTabChangesFocus(true);
        const int line = QFontMetrics(_area->font()).lineSpacing();
        // With a line spacing of 17 and 3 lines the editor may be 65 to 167 high, the 14 being
        // extra room around the text.
        _area->setMinimumHeight(line * _lines + 14);
        _area->setMaximumHeight(line * (_lines + 6) + 14);
        connect(_area, &QPlainTextEdit::textChanged, this, [this] {
            if (!_setting) {
                emit edited();
            }
        });
        column->addWidget(_area);
    }
    _supporting = new KitLabel(QString(), kit::smallStyle, 3);
    _supporting->hide();
    column->addWidget(_supporting);
}

QString TemplateField::text() const
{
    return _line ? _line->text() : _area->toPlainText();
}

void TemplateField::setText(const QString& text)
{
    // textChanged fires inside the calls below, so the flag must be up around them. QLineEdit does
    // not validate text set this way, so the numeric filter applies to typing only.
    _setting = true;
    if (_line) {
        _line->setText(text);
    } else {
        _area->setPlainText(text);
    }
    _setting = false;
}

void TemplateField::setTexts(const QString& label, const QString& supporting)
{
    _label->setText(label);
    editor()->setAccessibleName(label);
    _supporting->setText(supporting);
    _supporting->setVisible(!supporting.isEmpty());
}

QString TemplateField::label() const
{
    return _label->text();
}

QString TemplateField::supportingText() const
{
    return _supporting->text();
}

QWidget* TemplateField::editor() const
{
    return _line ? static_cast<QWidget*>(_line) : static_cast<QWidget*>(_area);
}

} // namespace orvel
