/*
 * Joins a caption, a value text and a slider, and translates between real values and the slider's
 * whole steps. A move by the user sets _value, refreshes the value text and tooltip, then calls
 * _onChanged. setBounds goes the other way and does so silently. valueText reads _value, so that
 * has to be set before the texts are refreshed.
 */
#include "ui/kit/labeled_slider.h"

#include "ui/kit/box_layout.h"
#include "ui/kit/kit_label.h"
#include "ui/kit/kit_slider.h"
#include "ui/kit/kit_paint.h"
#include "ui/kit/label_text.h"
#include "ui/theme/style_builders.h"

#include <QHBoxLayout>
#include <QEvent>
#include <QSlider>
#include <QStyle>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace orvel {

LabeledSlider::LabeledSlider(const QString& label, double value, double min, double max, int divisions,
                             std::function<void(double)> onChanged, Formatter formatter, QWidget* parent)
    : QWidget(parent), _label(label), _value(value), _min(min), _max(max), _divisions(std::max(1, divisions)),
      _onChanged(std::move(onChanged)), _formatter(std::move(formatter))
{
    auto* column = kit::column(this, {});
    auto* row = new QHBoxLayout;
    _labelText = new KitLabel(label, kit::bodyStyle);
    row->addWidget(_labelText, 1);
    _valueLabel = new KitLabel(valueText(), [](const QWidget* w) {
        MonoStyleOptions o;
        o.size = 13;
        o.weight = 700;
        o.color = kit::roles(w).body;
        return monoStyle(w, o);
    });
    row->addWidget(_valueLabel);
    column->addLayout(row);
    _slider = new KitSlider(Qt::Horizontal);
    _slider->setRange(0, _divisions);
    // Rounds to the nearest step: 25 between 0 and 50 with 10 divisions is step 5. This runs
    // before the signal is connected, so building the control does not call _onChanged.
    _slider->setValue(int(std::lround((std::clamp(value, min, max) - min) / (max - min) * _divisions)));
    kit::setToolTipText(_slider, valueText());
    connect(_slider, &QSlider::valueChanged, this, [this](int step) {
        // The inverse of the step calculation: step 3 of 10 between 0 and 50 is 15. _divisions is
        // at least 1, so it can divide.
        _value = _min + (_max - _min) * step / _divisions;
        _valueLabel->setText(valueText());
        kit::setToolTipText(_slider, valueText());
        if (_onChanged) {
            _onChanged(_value);
        }
    });
    column->addWidget(_slider);
}

void LabeledSlider::changeEvent(QEvent* event)
{
    // The style sheet fills the other side of the groove right to left; its
    // rules are chosen when the slider is polished, so polish it again.
    if (event->type() == QEvent::LayoutDirectionChange) {
        _slider->style()->unpolish(_slider);
        _slider->style()->polish(_slider);
    }
    QWidget::changeEvent(event);
}

QString LabeledSlider::valueText() const
{
    if (_formatter) {
        // The formatter may return no text for a value, which then falls back to the rounded
        // number, as it does without a formatter.
        if (auto text = _formatter(_value)) {
            return *text;
        }
    }
    return QString::number(std::lround(_value));
}

void LabeledSlider::setLabel(const QString& label)
{
    _label = label;
    _labelText->setText(label);
}

double LabeledSlider::shownValue() const
{
    // Computed from the slider's position, so it can differ from _value after setBounds: 12
    // between 0 and 50 with 10 divisions sits on step 2 and gives 10.
    return _min + (_max - _min) * _slider->value() / _divisions;
}

void LabeledSlider::setBounds(double value, double min, double max)
{
    _min = min;
    // Equal or reversed bounds would make the division below one by zero or flip its sign: with
    // both at 5, the upper one moves just above 5.
    _max = max > min ? max : min + 1e-9;
    _value = std::clamp(value, _min, _max);
    // Without the blocker, setValue could run the valueChanged handler, which would replace _value
    // with its rounded step and call _onChanged. As the handler is silenced, the value text and
    // tooltip are refreshed by hand.
    const QSignalBlocker quiet(_slider);
    _slider->setValue(int(std::lround((_value - _min) / (_max - _min) * _divisions)));
    _valueLabel->setText(valueText());
    kit::setToolTipText(_slider, valueText());
}

} // namespace orvel
