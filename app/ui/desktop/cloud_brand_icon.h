#pragma once
// A cloud provider's mark at a square size: a cloud in the provider's brand
// colour ("google_drive", "onedrive", "dropbox"; any other id in the accent).
#include <QPixmap>
#include <QString>
#include <QWidget>

namespace orvel {

class CloudBrandIcon : public QWidget {
    Q_OBJECT
public:
    CloudBrandIcon(QString providerId, int size, QWidget* parent = nullptr);
    const QString& providerId() const { return _providerId; }

    // The mark as a pixmap (for buttons), at the given device pixel ratio.
    static QPixmap pixmap(const QString& providerId, int size, qreal devicePixelRatio = 1);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString _providerId;
};

} // namespace orvel
