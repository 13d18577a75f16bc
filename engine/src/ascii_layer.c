/*
 * Recognises an ASCII filter in front of a stream's data and decodes it to learn how it ended,
 * from the decoder's error flag and the last raw bytes it consumed.
 */
#include "ascii_layer.h"

int ascii_layer(fz_context* ctx, pdf_obj* filters)
{
    /* Filters may be a single name or an array; in an array the first is the outermost layer, the
       one the raw bytes are in. */
    pdf_obj* first = pdf_is_array(ctx, filters) ? pdf_array_get(ctx, filters, 0) : filters;
    if (pdf_name_eq(ctx, first, PDF_NAME(ASCII85Decode)) || pdf_name_eq(ctx, first, PDF_NAME(A85))) return 1;
    if (pdf_name_eq(ctx, first, PDF_NAME(ASCIIHexDecode)) || pdf_name_eq(ctx, first, PDF_NAME(AHx))) return 2;
    return 0;
}

int ascii_layer_decode(fz_context* ctx, fz_buffer* stored, int kind, fz_buffer** data)
{
    fz_stream* raw = NULL;
    fz_stream* plain = NULL;
    int result = ASCII_LAYER_BAD;
    fz_var(raw);
    fz_var(plain);
    fz_var(result);
    fz_try(ctx)
    {
        raw = fz_open_buffer(ctx, stored);
        plain = kind == 1 ? fz_open_a85d(ctx, raw) : fz_open_ahxd(ctx, raw);
        if (data) {
            *data = fz_read_all(ctx, plain, 0);
        } else {
            /* Read to the end even when the output is unwanted: the error flag and the raw
               position are final only then. */
            unsigned char chunk[4096];
            while (fz_read(ctx, plain, chunk, sizeof chunk) > 0) continue;
        }
        /* The decode stops reading right after its marker (">", "~>"). */
        size_t used = (size_t)(raw->rp - stored->data);
        const unsigned char* end = stored->data + used;
        int marked = used >= 1 && end[-1] == '>' && (kind == 2 || (used >= 2 && end[-2] == '~'));
        /* An error outranks a marker. */
        result = plain->error ? ASCII_LAYER_BAD : marked ? ASCII_LAYER_WHOLE : ASCII_LAYER_UNENDED;
    }
    fz_always(ctx)
    {
        fz_drop_stream(ctx, plain);
        fz_drop_stream(ctx, raw);
    }
    fz_catch(ctx) fz_rethrow(ctx);
    return result;
}
