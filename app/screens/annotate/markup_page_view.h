#pragma once
// The annotate editor's page area: the rendered page stretched onto a white
// page of the page's proportions, centred on a backdrop; over it the page's
// markup objects (the live preview in place of its stored object, the text
// box being edited and the strokes being erased left out; an object being
// adjusted is lifted above the others while it changes) and on top the
// input layer of the current tool, sized to the page. While the page image is
// missing a spinner shows; after a failed render a "Try again" button.
// Main thread only.
#include "screens/annotate/markup_tool.h"
#include "services/markup/markup_session.h"
#include "ui/markup/markup_painter.h"

#include <QImage>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <optional>

class QPushButton;

namespace orvel {

class MarkupImageCache;
class Spinner;

class MarkupPageView : public QWidget {
    Q_OBJECT
public:
    MarkupPageView(MarkupLiveState* live, MarkupImageCache* images, std::function<void()> onRetry,
                   QWidget* parent = nullptr);

    void setSession(MarkupSession* session);
    void setPage(int page, double aspect);
    // The page image, or none while it renders; failed shows the retry.
    void setImage(std::optional<QImage> image, bool failed);
    // Takes ownership of layer (none: no layer); the previous layer goes.
    void setLayer(QWidget* layer);
    QWidget* layer() const { return _layer; }
    void setInputEnabled(bool enabled);
    // The page's rectangle in the view.
    QRectF pageRect() const;
    QPoint pointOnPage(QPointF fraction) const;
    const QList<MarkupObjectPtr>& shownObjects() const { return _shown; }
    QSize sizeHint() const override { return {620, 800}; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void placeChildren();
    void refreshShown();

    QPointer<MarkupSession> _session;
    QPointer<MarkupLiveState> _live;
    MarkupImageCache* _images;
    int _page = 0;
    double _aspect = 1 / 1.414;
    std::optional<QImage> _image;
    bool _failed = false;
    QList<MarkupObjectPtr> _shown;
    MarkupObjectPtr _lifted;
    QList<MarkupObjectPtr> _painted;
    std::optional<MarkupPainter> _painter;
    QPointer<QWidget> _layer;
    Spinner* _spinner = nullptr;
    QPushButton* _retry = nullptr;
};

} // namespace orvel
