/*
 * Image reduction of an open PDF: every image XObject is measured where the
 * pages place it, then kept, re-encoded at its size, or downsampled, as the
 * policy allows; a JPEG 2000 image MuPDF cannot decode is kept as it is
 * ("unsupportedJpx") and the others are still reduced. An indexed picture
 * becomes one of its base space's colours (a JPEG 2000 one too, which
 * MuPDF decodes to its indices), and a new picture replaces the original
 * only when it decodes to exactly the samples its colour space, size and
 * depth call for (else "undecodable"). The document is changed in place
 * (streams replaced); the caller saves it. Lane thread only, like every MuPDF call of a document.
 */
#ifndef ORVEL_CONVERT_REDUCE_IMAGES_H
#define ORVEL_CONVERT_REDUCE_IMAGES_H

#include <mupdf/fitz.h>
#include <mupdf/pdf.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct orvel_image_policy {
    /* Resolution caps in pixels per inch; 0 or less means no cap. */
    double color_ppi;
    double gray_ppi;
    double mono_ppi;
    /* An image is downsampled only above cap x threshold. */
    double downsample_threshold;
    int jpeg_quality;
    /* May a losslessly stored image become JPEG? */
    int allow_lossy;
    int convert_cmyk_to_rgb;
    /* Images with a side below this are left alone. */
    int min_pixels;
    /* A re-encoding is kept only when it saves at least this fraction. */
    double min_savings;
    int chroma_full;
    /* May a JPEG be re-encoded at its own size when its quality is higher? */
    int recompress_jpeg;
} orvel_image_policy;

/* Called with each image object once the reduction is done with it (its new
 * data, and its soft mask's, are in the document). */
typedef void (orvel_image_done_fn)(fz_context *ctx, pdf_document *doc, int num, void *user);

/* One image the reduction looked at. Texts are static wire names; keep_reason
 * is "" when the image changed or was kept without a stated reason. */
typedef struct orvel_image_outcome {
    int object_id;
    const char *encoding; /* raw jpeg jpx ccitt jbig2 unknown */
    const char *color;    /* bilevel gray rgb cmyk other */
    int indexed;
    int bits;
    int width;
    int height;
    int soft_mask;
    int uses;
    int has_ppi;
    double ppi_min;
    const char *action; /* kept recompressed downsampled */
    const char *keep_reason;
    int64_t bytes_before;
    int64_t bytes_after;
    int width_after;
    int height_after;
} orvel_image_outcome;

typedef struct orvel_image_report {
    orvel_image_outcome *items;
    int count;
} orvel_image_report;

/* Reduces the images of doc. abort_flag (may be NULL) is polled between
 * images; when set the call throws FZ_ERROR_ABORT and the document may be
 * half reduced. Other failures throw too; a single image that cannot be
 * decoded or re-encoded is only reported. The report's items are owned by the
 * caller: release with orvel_drop_image_report. */
void orvel_reduce_images(fz_context *ctx, pdf_document *doc, const orvel_image_policy *policy,
    const volatile int *abort_flag, orvel_image_report *report);

/* The same, calling done (may be NULL) after each image, so that a large
 * file's new streams can leave memory one at a time. */
void orvel_reduce_images_each(fz_context *ctx, pdf_document *doc, const orvel_image_policy *policy,
    const volatile int *abort_flag, orvel_image_report *report, orvel_image_done_fn *done, void *done_user);

void orvel_drop_image_report(fz_context *ctx, orvel_image_report *report);

#ifdef __cplusplus
}
#endif

#endif
