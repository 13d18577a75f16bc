#pragma once
// NoticeStrip: a band across the full width with an information icon of 18
// and a message in the small body style, wrapped; 16 at the sides, 8 above
// and below. The viewers' cut notice draws it in the theme's information
// colours, the editors' notes in its muted ones. Main thread only.
#include <QString>
#include <QWidget>

namespace orvel {

class NoticeStrip : public QWidget {
    Q_OBJECT
public:
    enum class Tone { info, muted };

    NoticeStrip(QString message, Tone tone, QWidget* parent = nullptr);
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
    Tone _tone;
};

} // namespace orvel
