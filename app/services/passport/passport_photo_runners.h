#pragma once
// The runners of the passport photo maker: each takes its request
// (passport_photo_requests.h) and the job's JobContext and runs the image and
// portrait services. Main thread only.
#include "services/jobs/job_context.h"
#include "services/jobs/job_task.h"
#include "services/passport/passport_photo_requests.h"

#include <QString>

namespace orvel {

class ImageService;
class PortraitService;

// The copies are the caller's to delete; a failed or cancelled load deletes what it made.
JobTask<PassportLoaded> runLoadPassportPhoto(ImageService* images, PortraitService* portrait,
                                             LoadPassportPhotoRequest request, JobContext context);
// Written into the library's "Passport" folder, named after the preset and the size.
JobTask<MadePassportPhoto> runMakePassportPhoto(ImageService* images, MakePassportPhotoRequest request,
                                                JobContext context);
// The sheet's file.
JobTask<QString> runPassportSheet(ImageService* images, PassportSheetRequest request, JobContext context);

} // namespace orvel
