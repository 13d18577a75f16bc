#pragma once
// A detail row: the label in a column 110 wide, then the value as selectable
// text; 7 above and below.
#include <QWidget>

class QLabel;

namespace orvel {

class InfoRow : public QWidget {
    Q_OBJECT
public:
    InfoRow(const QString& label, const QString& value, QWidget* parent = nullptr);
    QLabel* valueLabel() const { return _value; }

private:
    QLabel* _value;
};

} // namespace orvel
