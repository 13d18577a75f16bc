#pragma once
// The runners of the signature pad: each takes its request
// (signature_pad_requests.h) and the job's JobContext and gives the trimmed
// image. A run that fails or is cancelled leaves no image of its own behind.
// Main thread only.
#include "services/jobs/job_context.h"
#include "services/jobs/job_task.h"
#include "services/signatures/signature_pad_requests.h"

namespace orvel {

class ImageService;
class StorageService;

// AppException signatureEmpty for a request without strokes.
JobTask<SignatureImage> runDrawnSignature(StorageService* storage, ImageService* images, DrawnSignatureRequest request,
                                          JobContext job);
// AppException signatureEmpty for an empty layout.
JobTask<SignatureImage> runTypedSignature(StorageService* storage, ImageService* images, TypedSignatureRequest request,
                                          JobContext job);
// The photo's ink lifted off its paper; a photo that cannot be read or holds
// no ink fails as the image service's import does.
JobTask<SignatureImage> runPhotoSignature(ImageService* images, PhotoSignatureRequest request, JobContext job);

} // namespace orvel
