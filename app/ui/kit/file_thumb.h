#pragma once
// A square thumbnail of a file: an image file cropped to cover the square
// (decoded in the worker pool at the size times the pixel ratio, corners of
// radius 10), else a badge of the file's kind: its icon at 0.42 of the size
// and, from size 44, the kind's tag under it (kindTag). An image shows the
// badge until its decode has finished; when the picture cannot be read, is
// not a picture by its bytes or is over the decoding budgets (readThumbnail),
// the broken-picture icon takes the kind's icon's place.
#include "core/document_type.h"

#include <QImage>
#include <QWidget>

namespace orvel {

class FileThumb : public QWidget {
    Q_OBJECT
public:
    FileThumb(const QString& file, int size, QWidget* parent = nullptr);

    bool showsImage() const { return !_image.isNull(); }
    // The picture is still being decoded.
    bool isDecoding() const { return _decoding; }
    bool showsTag() const { return _image.isNull() && _size >= 44; }
    // An image file whose decode ended without a picture.
    bool showsBrokenImage() const { return _broken; }
    // The short tag under the badge: "PDF", "IMG", the office file's own
    // extension ("DOCX", "XLSX", "PPTX"), "ZIP" or "FILE".
    static QString kindTag(const QString& file);

signals:
    // The background decode ended, with a picture or without one.
    void decodeFinished();

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString _file;
    int _size;
    QImage _image;
    bool _decoding = false;
    bool _broken = false;
};

} // namespace orvel
