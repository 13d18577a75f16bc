#pragma once
// The cloud backup's small pieces outside its own page: the look of the
// overall state (shared by the file browser's toolbar button and the desktop
// frame's cloud key), the toolbar button, the mark at the end of a document
// row, the cloud glyphs they draw and the logos of the stores. The button
// and the row mark read CloudBackupService through AppScope and redraw on
// each of its changes. Main thread only.
#include <QAbstractButton>
#include <QColor>
#include <QPointer>
#include <QRectF>
#include <QString>
#include <QWidget>

class QPainter;
class QPainterPath;

namespace orvel {

class CloudBackupService;

// The cloud drawn by the marks: plain outline, with a check, with an up arrow, or crossed out.
enum class CloudGlyph { outline, check, upload, off };
void paintCloudGlyph(QPainter& painter, CloudGlyph glyph, const QRectF& rect, const QColor& color);
// The cloud's outline on a square, for filled logos.
QPainterPath cloudOutline(const QRectF& rect);

struct CloudStatusLook {
    CloudGlyph glyph = CloudGlyph::outline;
    QString label;
};
// The overall state's glyph and label; the "not connected" look without a service.
CloudStatusLook cloudStatusLook(const QWidget* context);

// Opens the backup page on context's navigator, connected or not.
void openCloudBackup(QWidget* context);

// The file browser's toolbar button: nothing without offered stores, else
// the state's glyph with its label as tooltip, a badge dot while uploads
// failed; pressing it opens the backup page.
class CloudStatusIcon : public QAbstractButton {
    Q_OBJECT
public:
    explicit CloudStatusIcon(int size = 44, QWidget* parent = nullptr);
    QSize sizeHint() const override;
    bool badge() const { return _badge; }
    CloudGlyph glyph() const { return _look.glyph; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void refresh();

    int _size;
    bool _badge = false;
    CloudStatusLook _look;
    QPointer<CloudBackupService> _cloud;
};

// The 16-pixel mark at the end of a document row: nothing while the
// document is not in the cloud, else waiting, in the cloud or failed, with
// the text as tooltip and accessible name.
class CloudRowMark : public QWidget {
    Q_OBJECT
public:
    explicit CloudRowMark(QString path, QWidget* parent = nullptr);
    QSize sizeHint() const override { return {22, 16}; }
    // The text shown now; empty when the mark is hidden.
    QString text() const { return toolTip(); }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void refresh();

    QString _path;
    CloudGlyph _glyph = CloudGlyph::outline;
    bool _failed = false;
    QPointer<CloudBackupService> _cloud;
};

} // namespace orvel
