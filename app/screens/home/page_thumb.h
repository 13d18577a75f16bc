#pragma once
// The first-page preview of a library file on the home: a white page sheet
// (10/13 as wide as high, soft shadow) centred in its area. A PDF's sheet
// takes the shape of its first page, fitted whole into the area, and shows
// that page from the window's preview cache, rendered 180
// logical pixels wide times the pixel ratio; an image is decoded off the
// main thread at that height (readThumbnail: never whole when that would be
// large) and fitted inside the area; other files, and a PDF whose page is not
// (or cannot be) rendered, show their kind's grey mark, so a sheet is never
// empty. An image that cannot be shown (unreadable, not a picture by its
// bytes, over the decoding budgets) shows the broken-picture mark.
#include "core/document_type.h"
#include "scope/home_preview_cache.h"
#include "services/library/storage_service.h"

#include <QImage>
#include <QWidget>

#include <memory>

namespace orvel {

class PdfService;

class PageThumb : public QWidget {
    Q_OBJECT
public:
    // previews: the window's cache (it outlives the thumb); used for PDFs only.
    PageThumb(LibraryFile file, HomePreviewCache* previews, PdfService* pdf, QWidget* parent = nullptr);

    const LibraryFile& file() const { return _file; }
    FileKind kind() const { return _kind; }
    // The preview is on the sheet (a PDF page or a decoded image).
    bool showsPreview() const { return !_image.isNull(); }
    // An image whose decode ended without a picture.
    bool showsBrokenImage() const { return _broken; }
    // The pixel width (PDF) or height (image) the preview is made at.
    int pixels() const;

signals:
    void previewShown();

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void takePdf();

    LibraryFile _file;
    FileKind _kind;
    QString _key;
    std::shared_ptr<const HomePreviewCache::Preview> _preview;
    QImage _image;
    bool _broken = false;
};

} // namespace orvel
