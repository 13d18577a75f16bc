#pragma once
// A strip across the full width that says a file was cut: an information
// icon of 18 and the message in the small body style, on the theme's notice
// colours; 16 at the sides, 8 above and below.
#include <QString>
#include <QWidget>

namespace orvel {

class ViewerNotice : public QWidget {
    Q_OBJECT
public:
    explicit ViewerNotice(QString message, QWidget* parent = nullptr);
    const QString& message() const { return _message; }
    void setMessage(QString message);

    QSize sizeHint() const override;
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QRectF textRect(double width) const;
    QString _message;
};

} // namespace orvel
