#pragma once
// A detail row: the label in a column 110 wide, then the value as selectable
// text in the body colour; 7 above and below.
#include <QWidget>

class QLabel;

namespace orvel {

class KitLabel;

class InfoRow : public QWidget {
    Q_OBJECT
public:
    InfoRow(const QString& label, const QString& value, QWidget* parent = nullptr);
    QLabel* valueLabel() const { return _value; }

protected:
    bool event(QEvent* event) override;

private:
    void dress();
    KitLabel* _name;
    QLabel* _value;
};

} // namespace orvel
