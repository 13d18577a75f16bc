#pragma once
// A quiet notice of the account pages: a rounded box (radius 14) in the
// raised surface colour with a border, insets 16, an information icon (20,
// muted), 10 of space and the text in the small body style.
#include <QWidget>

namespace orvel {

class InfoNotice : public QWidget {
    Q_OBJECT
public:
    explicit InfoNotice(const QString& text, QWidget* parent = nullptr);
    QString text() const { return _text; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString _text;
};

} // namespace orvel
