/*
 * Hands the file, box and scaling mode to the shared picture reader as one request.
 */
#include "ui/kit/thumbnail_reader.h"

#include "services/image/picture_reader.h"

namespace orvel {

QImage readThumbnail(QString file, QSize box, Qt::AspectRatioMode mode)
{
    return readPicture(file, PictureRequest{box, mode, true});
}

} // namespace orvel
