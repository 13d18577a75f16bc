#pragma once
// A one-line text option of a tool screen: its label over the field, and a
// unit after it when given ("KB", "per file"). The field is the screen's
// own and outlives the row when the row goes.
#include <QWidget>

class QLineEdit;

namespace orvel {

class OptionField : public QWidget {
    Q_OBJECT
public:
    OptionField(QLineEdit* field, const QString& label, const QString& suffix = {}, QWidget* parent = nullptr);

    QLineEdit* field() const { return _field; }

private:
    QLineEdit* _field;
};

} // namespace orvel
