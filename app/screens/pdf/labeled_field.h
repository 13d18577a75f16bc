#pragma once
// A one-line text field under its label, for the option cards of the PDF
// tool screens, with its unit after it when given ("KB", "per file"). The
// field is the screen's to read and connect.
#include <QWidget>

class QLineEdit;

namespace orvel {

class LabeledField : public QWidget {
    Q_OBJECT
public:
    LabeledField(const QString& label, const QString& text, const QString& suffix = {}, QWidget* parent = nullptr);

    QLineEdit* field() const { return _field; }

private:
    QLineEdit* _field;
};

} // namespace orvel
