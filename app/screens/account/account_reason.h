#pragma once
// Why an account is needed: a rounded box (radius 14) in the surface colour
// with a border, an open-lock icon (18, accent), 10 of space and the text. A
// live region, so screen readers announce it.
#include <QWidget>

namespace orvel {

class AccountReason : public QWidget {
    Q_OBJECT
public:
    explicit AccountReason(const QString& text, QWidget* parent = nullptr);
    QString text() const { return _text; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString _text;
};

} // namespace orvel
