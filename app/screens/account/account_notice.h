#pragma once
// A notice of the account pages: a rounded box (radius 14) with a border, an
// icon, 10 of space and the text.
// - reason (why an account is needed): the surface colour, insets 14 by 12,
//   an open-lock icon (18, accent) centred beside the text in the body
//   style; a live region, so screen readers announce it.
// - info (a quiet notice): the raised surface colour, insets 16, an
//   information icon (20, muted) at the top, the text in the small body style.
#include <QWidget>

namespace orvel {

class AccountNotice : public QWidget {
    Q_OBJECT
public:
    enum class Kind { reason, info };

    AccountNotice(Kind kind, const QString& text, QWidget* parent = nullptr);
    Kind kind() const { return _kind; }
    QString text() const { return _text; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    // The icon's side gets the icon's room: the start side, which a layout's
    // own margins do not follow right to left.
    void placeText();

    Kind _kind;
    QString _text;
};

} // namespace orvel
