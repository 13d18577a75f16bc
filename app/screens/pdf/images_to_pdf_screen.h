#pragma once
// The screen of the images-to-PDF tool: images collected as the pages of a
// new PDF, put in order, each touched up (filter, quarter turns, brightness
// and contrast, always rendered anew from its source), laid out 1, 2, 4 or 6
// to a page, named and saved into "PDFs". Sources are never changed; the
// rendered copies are temporary files the screen deletes when it lets a page
// go. Laid out by the tool scaffold. Main thread only.
#include "screens/pdf/image_pages_tool_state.h"

#include <QCoroTask>
#include <QHash>
#include <QImage>
#include <QPointer>
#include <QScrollArea>
#include <QSet>
#include <QWidget>

#include <optional>

class QLabel;
class QLineEdit;

namespace orvel {

class ToolInput;

class ImagesToPdfScreen : public ImagePagesToolState {
    Q_OBJECT
public:
    explicit ImagesToPdfScreen(ToolInput* input = nullptr, QWidget* parent = nullptr);

    static constexpr int maxLongSide = ImagePageEditor::maxLongSide;

    int selected() const { return editor().selected(); }
    bool picking() const { return adding(); }
    QScrollArea* strip() const { return _strip; }

    QCoro::Task<void> addImages();
    // Appends the files as pages; those that cannot be read as images are
    // named in a notice and left out. Selects the first new page.
    QCoro::Task<void> addFiles(QStringList files);
    // Renders the page anew from its source; false when refused, failed or cancelled.
    QCoro::Task<bool> edit(int index, int addTurns = 0, std::optional<ScanFilter> filter = std::nullopt,
                           bool reset = false);
    void setAdjusting(int index, double brightness, double contrast);
    void toggleAdjust(int index);
    void select(int index);
    void movePage(int from, int to);
    void deletePage(int index);

protected:
    void rebuild() override;
    void showEvent(QShowEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    static BusyState::Hooks hooks(ImagesToPdfScreen* self);
    // A decoded picture of file at most width wide (null until decoded; the
    // screen is rebuilt once it is).
    QImage picture(const QString& file, int width);
    QWidget* buildPreview(const ImagePdfPage& page);
    QWidget* buildStrip();
    QWidget* buildPanel(int index);

    QStringList _handedOver;
    QHash<QString, QImage> _pictures;
    QImage _lastPreview;
    QSet<QString> _decoding;
    int _stripValue = 0;
    bool _scrollStripToEnd = false;
    // A thumbnail pressed in the strip, and whether it has moved far enough to be a drag.
    std::optional<int> _pressed;
    QPoint _pressAt;
    bool _dragging = false;

    QPointer<QScrollArea> _strip;
    QList<QPointer<QWidget>> _thumbs;
};

} // namespace orvel
