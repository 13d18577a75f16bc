/*
 * Deletes the page's file unless it is empty or the source.
 */
#include "screens/pdf/image_pdf_page.h"

#include "services/io/file_write.h"

namespace orvel {

void ImagePdfPage::discard() const
{
    if (!file.isEmpty() && file != source) {
        deleteQuietlyNow(file);
    }
}

} // namespace orvel
