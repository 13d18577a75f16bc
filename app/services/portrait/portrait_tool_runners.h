#pragma once
// The runners that open a portrait for its tool: each takes its request
// (portrait_tool_requests.h) and the job's JobContext and runs the image and
// portrait services. Main thread only.
#include "services/jobs/job_context.h"
#include "services/jobs/job_task.h"
#include "services/portrait/portrait_tool_requests.h"

namespace orvel {

class ImageService;
class PortraitService;

JobTask<OpenCutoutResult> runOpenCutout(ImageService* images, PortraitService* portrait, OpenCutoutRequest request,
                                        JobContext context);
JobTask<OpenBlurPhotoResult> runOpenBlurPhoto(ImageService* images, PortraitService* portrait,
                                              OpenBlurPhotoRequest request, JobContext context);

} // namespace orvel
