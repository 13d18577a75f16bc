#pragma once
// The runner of a PDF made of image pages: composes the pages of several
// images each, writes the PDF and names the images that were left out. It
// knows no window. Main thread only.
#include "services/jobs/job_context.h"
#include "services/jobs/job_task.h"
#include "services/pdf/image_pages_requests.h"

namespace orvel {

class ImageService;
class PdfService;

JobTask<ImagePagesPdfResult> runImagePagesPdf(ImageService* images, PdfService* pdf, ImagePagesPdfRequest request,
                                              JobContext job);

} // namespace orvel
