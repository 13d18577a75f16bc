#pragma once
// A picture stretched over the whole widget (its aspect is the parent's to
// keep), as under the box canvases of the redaction and blur screens.
#include <QImage>
#include <QWidget>

namespace orvel {

class StretchedImage : public QWidget {
    Q_OBJECT
public:
    explicit StretchedImage(QImage image = {}, QWidget* parent = nullptr);
    void setImage(QImage image);
    const QImage& image() const { return _image; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QImage _image;
};

} // namespace orvel
