#pragma once
// A row of the label and the value text over a slider that snaps to its
// divisions. The slider shows the value clamped into range; the value text
// is the formatter's, or the value without decimals.
#include <QWidget>

#include <functional>
#include <optional>

class QSlider;

namespace orvel {

class KitLabel;

class LabeledSlider : public QWidget {
    Q_OBJECT
public:
    using Formatter = std::function<std::optional<QString>(double)>;

    LabeledSlider(const QString& label, double value, double min, double max, int divisions,
                  std::function<void(double)> onChanged, Formatter formatter = {}, QWidget* parent = nullptr);

    QString valueText() const;
    // The label follows a value that names a range (as "Balanced" does).
    void setLabel(const QString& label);
    // The position the slider shows, as a value.
    double shownValue() const;
    // New bounds and value (for bounds that follow another control), without calling back.
    void setBounds(double value, double min, double max);
    double minimum() const { return _min; }
    double maximum() const { return _max; }
    QSlider* slider() const { return _slider; }

protected:
    void changeEvent(QEvent* event) override;

private:
    QString _label;
    double _value, _min, _max;
    int _divisions;
    std::function<void(double)> _onChanged;
    Formatter _formatter;
    QSlider* _slider;
    KitLabel* _labelText;
    KitLabel* _valueLabel;
};

} // namespace orvel
