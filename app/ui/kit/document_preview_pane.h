#pragma once
// The wide tool layout's preview of the chosen files: one large page of the
// current file and, beside it, a strip of thumbnails of the files (several
// files) or of the pages (one PDF). PDF pages come through PageRenderCache;
// images are decoded at the size shown, in the thread pool (a blank page
// stands in until then); other files show a card with their badge, name and
// size. The strip paints (and so renders) only the entries
// in view.
#include "ui/kit/page_render_cache.h"

#include <QHash>
#include <QImage>
#include <QStringList>
#include <QWidget>

class QScrollArea;

namespace orvel {

class PdfService;

class DocumentPreviewPane : public QWidget {
    Q_OBJECT
public:
    static constexpr int stripWidth = 88;
    static constexpr int entryHeight = 88 + 18;

    DocumentPreviewPane(PdfService* pdf, QStringList files, QWidget* parent = nullptr);

    void setFiles(const QStringList& files);
    QStringList files() const { return _files; }
    int currentFile() const;
    int currentPage() const;
    void selectEntry(int index);
    // Number of strip entries (0 when no strip is shown).
    int stripCount() const;
    // The pixel width the main view renders at, for a space of width.
    static int mainPixelWidth(double width, double devicePixelRatio);
    int thumbPixelWidth() const;
    PageRenderCache* cache() const { return _cache; }
    QScrollArea* strip() const { return _scroll; }
    void setCurrentPage(int page) { _page = page; relayout(); }

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    friend class PreviewStrip;
    bool singlePdf() const;
    void relayout();
    QRectF mainRect() const;
    void paintMain(class QPainter& p, QRectF area);
    // The decoded image of an image file (null while decoding or when it
    // cannot be decoded: *failed tells which); starts the decode once.
    QImage decodedImage(const QString& file, int pixelWidth, QSize cover, bool* failed);

    struct Decoded {
        bool done = false;
        QImage image;
    };

    PdfService* _pdf;
    PageRenderCache* _cache;
    QStringList _files;
    int _file = 0;
    int _page = 0;
    QScrollArea* _scroll;
    QWidget* _stripView;
    QHash<QString, Decoded> _decoded;
    quint64 _decodeGeneration = 0;
};

} // namespace orvel
