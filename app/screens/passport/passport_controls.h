#pragma once
// The painted controls of the passport wizard: the step bar (four numbered
// dots joined by a line), the row that shows one guide check (green tick or
// amber mark before its sentence), and the three painters with their
// widgets: the head silhouette shown before a photo, the crop of the photo
// as the framing cuts it, and the guide lines drawn over that crop. All are
// stateless: everything they show comes from their constructor.
#include "services/image/passport_photo.h"
#include "services/passport/passport_wizard.h"

#include <QAbstractButton>
#include <QColor>
#include <QImage>
#include <QList>
#include <QString>
#include <QWidget>

#include <functional>
#include <optional>

class QPainter;

namespace orvel {

class PassportStepBar : public QWidget {
    Q_OBJECT
public:
    PassportStepBar(PassportStep current, PassportStep reachable, std::function<void(PassportStep)> onTap,
                    QWidget* parent = nullptr);

    // The dot of a step (its object name is "passport-step-" + the step's name).
    QAbstractButton* dot(PassportStep step) const { return _dots.value(int(step)); }
    QSize sizeHint() const override;

private:
    QList<QAbstractButton*> _dots;
};

class PassportCheckRow : public QWidget {
    Q_OBJECT
public:
    PassportCheckRow(bool ok, QString text, QWidget* parent = nullptr);

    bool isOk() const { return _ok; }
    const QString& text() const { return _text; }
    void setCheck(bool ok, const QString& text);
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    bool _ok;
    QString _text;
};

// Fills area with fill, then draws the part of photo that the framing's crop
// (in pixels of a photo framingWidth wide) covers into its place in area.
void paintPassportCrop(QPainter& p, const QRectF& area, const QImage& photo, double framingWidth,
                       const PassportFraming& framing, const QColor& fill);
// The eye band, the head oval, the dashed crown, chin and eye lines and the
// crown and chin marks (fractions of the height, drawn only within 0..1).
void paintPassportGuide(QPainter& p, const QRectF& area, double topGap, double headMin, double headMax,
                        const QColor& mark, std::optional<double> crown, std::optional<double> chin);
void paintPassportSilhouette(QPainter& p, const QRectF& area, double topGap, double headMin, double headMax,
                             const QColor& line, const QColor& fill);

class PassportCropView : public QWidget {
    Q_OBJECT
public:
    PassportCropView(QImage photo, double framingWidth, PassportFraming framing, QColor fill, QWidget* parent = nullptr);
    const PassportFraming& framing() const { return _framing; }
    void setFraming(const PassportFraming& framing);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QImage _photo;
    double _framingWidth;
    PassportFraming _framing;
    QColor _fill;
};

class PassportGuideView : public QWidget {
    Q_OBJECT
public:
    PassportGuideView(double topGap, double headMin, double headMax, QColor mark, std::optional<double> crown,
                      std::optional<double> chin, QWidget* parent = nullptr);
    std::optional<double> crown() const { return _crown; }
    std::optional<double> chin() const { return _chin; }
    void setMarks(std::optional<double> crown, std::optional<double> chin);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    double _topGap, _headMin, _headMax;
    QColor _mark;
    std::optional<double> _crown, _chin;
};

class PassportSilhouetteView : public QWidget {
    Q_OBJECT
public:
    PassportSilhouetteView(double topGap, double headMin, double headMax, QColor line, QColor fill,
                           QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    double _topGap, _headMin, _headMax;
    QColor _line, _fill;
};

// The rendered preview (JPEG bytes) scaled to cover the view, or a centred
// spinner while there is none.
class PassportPreviewImage : public QWidget {
    Q_OBJECT
public:
    explicit PassportPreviewImage(const std::optional<QByteArray>& bytes, QWidget* parent = nullptr);
    void setBytes(const std::optional<QByteArray>& bytes);
    const QImage& image() const { return _image; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    QImage _image;
    QWidget* _spinner;
};

// A box of the preset's aspect (width over height), as large as its parent
// allows, with a 2 px border in the line colour, clipping the views stacked
// in it. Gestures on it go to the handlers when they are set.
class PassportPhotoFrame : public QWidget {
    Q_OBJECT
public:
    PassportPhotoFrame(double aspect, QList<QWidget*> layers, QWidget* parent = nullptr);

    double aspect() const { return _aspect; }
    // The pinch and drag: the start with its focal point, then each update
    // with the gesture's scale, focal point and the painted area's size.
    std::function<void(QPointF)> onScaleStart;
    std::function<void(double, QPointF, QSizeF)> onScaleUpdate;

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    // The painted area inside the border.
    QRectF inner() const;

protected:
    void resizeEvent(QResizeEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    bool event(QEvent* event) override;

private:
    double _aspect;
    QList<QWidget*> _layers;
    bool _dragging = false;
    double _pinchScale = 1;
    QPointF _pinchFocal;
};

// Centres a PassportPhotoFrame in a box of fixed height: the frame takes the
// largest size of its aspect that fits.
class PassportFrameBox : public QWidget {
    Q_OBJECT
public:
    PassportFrameBox(PassportPhotoFrame* frame, int height, QWidget* parent = nullptr);
    PassportPhotoFrame* frame() const { return _frame; }

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    PassportPhotoFrame* _frame;
};

} // namespace orvel
