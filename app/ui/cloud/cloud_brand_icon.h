#pragma once
// The logo of a cloud store by provider id on a square: the Drive and
// Dropbox marks, a filled cloud in the OneDrive or iCloud colour, and an
// outlined cloud for any other id.
#include <QColor>
#include <QPixmap>
#include <QString>
#include <QWidget>

class QPainter;

namespace orvel {

class CloudBrandIcon : public QWidget {
    Q_OBJECT
public:
    CloudBrandIcon(QString providerId, int size, QWidget* parent = nullptr);
    const QString& providerId() const { return _providerId; }

    // plain: the colour of the outlined cloud of an unknown id.
    static void paint(QPainter& painter, const QString& providerId, const QRectF& rect, const QColor& plain);
    // The mark as a pixmap (for buttons), at the given device pixel ratio.
    static QPixmap pixmap(const QString& providerId, int size, qreal devicePixelRatio = 1);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString _providerId;
};

} // namespace orvel
