/*
 * The invisible text layer of recognised text: each run is shown in render
 * mode 3 (neither filled nor stroked) with a font that has no glyphs at all,
 * Identity-H with one CID per UTF-16 unit and a ToUnicode map back, stretched
 * with Tz to its box. Extraction and search find it where the box was.
 */
#include <math.h>
#include <string.h>

#include "edit_draw.h"

/* Adds invisible, searchable text to one page from a list of strings and a list of boxes. The
   request is checked first; then the drawing loop walks both lists in step and writes one text
   operation per usable run into a single buffer, which is appended to the page at the end. The
   font is built once and its object number kept in the engine handle, so later calls reuse it. The
   fixed advance in the font and the scale worked out for a run depend on each other: changing one
   without the other makes the text miss its box. */
enum { MAX_HIDDEN_RUNS = 200000 };

/* Assembled byte by byte, so neither the alignment of p nor the host's byte order matters: 01 02
   00 00 gives 513. The casts come before the shifts so that a top byte above 0x7F is not shifted
   into an int's sign bit. */
static uint32_t read_le32(const uint8_t* p)
{
    return (uint32_t)p[0] | (uint32_t)p[1] << 8 | (uint32_t)p[2] << 16 | (uint32_t)p[3] << 24;
}

static double read_le_double(const uint8_t* p)
{
    /* The low word comes first, matching the little-endian order of the bytes; memcpy then
       reinterprets the bits without breaking the aliasing rules. */
    uint64_t bits = (uint64_t)read_le32(p) | (uint64_t)read_le32(p + 4) << 32;
    double d;
    memcpy(&d, &bits, sizeof d);
    return d;
}

/* A Type0 font over a CIDFontType2 without a font file. */
pdf_obj* draw_hidden_font(fz_context* ctx, pdf_document* doc)
{
    fz_buffer* cmap = fz_new_buffer(ctx, 8192);
    pdf_obj* font = NULL;
    pdf_obj* cid = NULL;
    pdf_obj* descriptor = NULL;
    pdf_obj* to_unicode = NULL;
    /* fz_try rests on setjmp, so locals assigned inside it and read in the always or catch part
       must be marked, or their values could be lost after a throw. */
    fz_var(font);
    fz_var(cid);
    fz_var(descriptor);
    fz_var(to_unicode);
    fz_try(ctx)
    {
        fz_append_string(ctx, cmap,
            "/CIDInit /ProcSet findresource begin\n12 dict begin\nbegincmap\n"
            "/CIDSystemInfo << /Registry (Adobe) /Ordering (UCS) /Supplement 0 >> def\n"
            "/CMapName /Adobe-Identity-UCS def\n/CMapType 2 def\n"
            "1 begincodespacerange\n<0000> <FFFF>\nendcodespacerange\n");
        /* A range may vary only in its last byte: one per first byte. */
        for (int block = 0; block < 256; block += 100) {
            /* A section holds at most 100 entries, the CMap limit, so the 256 ranges are split
               into 100, 100 and 56. The count has to be known before the entries are written. */
            int end = block + 100 > 256 ? 256 : block + 100;
            fz_append_printf(ctx, cmap, "%d beginbfrange\n", end - block);
            /* For hi = 0x41 this writes <4100> <41FF> <4100>, so a code maps to the UTF-16 unit of
               the same value. */
            for (int hi = block; hi < end; ++hi)
                fz_append_printf(ctx, cmap, "<%02x00> <%02xFF> <%02x00>\n", hi, hi, hi);
            fz_append_string(ctx, cmap, "endbfrange\n");
        }
        fz_append_string(ctx, cmap, "endcmap\nCMapName currentdict /CMap defineresource pop\nend\nend\n");
        to_unicode = pdf_add_stream(ctx, doc, cmap, NULL, 0);

        descriptor = pdf_add_new_dict(ctx, doc, 8);
        pdf_dict_put(ctx, descriptor, PDF_NAME(Type), PDF_NAME(FontDescriptor));
        pdf_dict_put_name(ctx, descriptor, PDF_NAME(FontName), "OrvelHiddenText");
        pdf_dict_put_int(ctx, descriptor, PDF_NAME(Flags), 4);
        /* The box runs from 200 below the baseline to 800 above it, the same split that
           mutate_hidden_text uses to find the baseline. */
        pdf_dict_put_rect(ctx, descriptor, PDF_NAME(FontBBox), fz_make_rect(0, -200, DRAW_HIDDEN_ADVANCE, 800));
        pdf_dict_put_int(ctx, descriptor, PDF_NAME(ItalicAngle), 0);
        pdf_dict_put_int(ctx, descriptor, PDF_NAME(Ascent), 800);
        pdf_dict_put_int(ctx, descriptor, PDF_NAME(Descent), -200);
        pdf_dict_put_int(ctx, descriptor, PDF_NAME(CapHeight), 700);
        pdf_dict_put_int(ctx, descriptor, PDF_NAME(StemV), 80);

        cid = pdf_add_new_dict(ctx, doc, 8);
        pdf_dict_put(ctx, cid, PDF_NAME(Type), PDF_NAME(Font));
        pdf_dict_put(ctx, cid, PDF_NAME(Subtype), PDF_NAME(CIDFontType2));
        pdf_dict_put_name(ctx, cid, PDF_NAME(BaseFont), "OrvelHiddenText");
        pdf_obj* info = pdf_dict_put_dict(ctx, cid, PDF_NAME(CIDSystemInfo), 3);
        pdf_dict_put_string(ctx, info, PDF_NAME(Registry), "Adobe", 5);
        pdf_dict_put_string(ctx, info, PDF_NAME(Ordering), "Identity", 8);
        pdf_dict_put_int(ctx, info, PDF_NAME(Supplement), 0);
        pdf_dict_put(ctx, cid, PDF_NAME(FontDescriptor), descriptor);
        /* There is no W array, so this default width holds for every CID. The Tz computations rely
           on that to get a run's natural width from its unit count alone. */
        pdf_dict_put_int(ctx, cid, PDF_NAME(DW), DRAW_HIDDEN_ADVANCE);
        pdf_dict_put(ctx, cid, PDF_NAME(CIDToGIDMap), PDF_NAME(Identity));

        font = pdf_add_new_dict(ctx, doc, 6);
        pdf_dict_put(ctx, font, PDF_NAME(Type), PDF_NAME(Font));
        pdf_dict_put(ctx, font, PDF_NAME(Subtype), PDF_NAME(Type0));
        pdf_dict_put_name(ctx, font, PDF_NAME(BaseFont), "OrvelHiddenText");
        pdf_dict_put(ctx, font, PDF_NAME(Encoding), PDF_NAME(Identity_H));
        pdf_obj* descendants = pdf_dict_put_array(ctx, font, PDF_NAME(DescendantFonts), 1);
        pdf_array_push(ctx, descendants, cid);
        pdf_dict_put(ctx, font, PDF_NAME(ToUnicode), to_unicode);
    }
    fz_always(ctx)
    {
        fz_drop_buffer(ctx, cmap);
        pdf_drop_obj(ctx, cid);
        pdf_drop_obj(ctx, descriptor);
        pdf_drop_obj(ctx, to_unicode);
    }
    fz_catch(ctx)
    {
        /* The font reference is dropped only on failure; on success it passes to the caller, who
           must drop it. */
        pdf_drop_obj(ctx, font);
        fz_rethrow(ctx);
    }
    return font;
}

/* Returns a reference the caller must drop. The remembered object number is used only if it still
   lies in the xref table and names a font dictionary; otherwise a new font is built and its number
   replaces the old one. */
pdf_obj* draw_shared_hidden_font(fz_context* ctx, engine_handle* h)
{
    int num = h->hidden_font_num;
    if (num > 0 && num < pdf_xref_len(ctx, h->doc)) {
        pdf_obj* ref = pdf_new_indirect(ctx, h->doc, num, 0);
        if (pdf_name_eq(ctx, pdf_dict_get(ctx, ref, PDF_NAME(Type)), PDF_NAME(Font)))
            return ref;
        pdf_drop_obj(ctx, ref);
    }
    pdf_obj* font = draw_hidden_font(ctx, h->doc);
    h->hidden_font_num = pdf_to_num(ctx, font);
    return font;
}

/* Code points from 0x10000 up become a surrogate pair: U+1F600 less 0x10000 is 0xF600, which gives
   D83D and DE00. The returned unit count matters because the font advances once per unit, not per
   character. */
int draw_append_utf16_hex(fz_context* ctx, fz_buffer* out, int rune)
{
    if (rune >= 0x10000) {
        rune -= 0x10000;
        fz_append_printf(ctx, out, "%04x%04x", 0xD800 + (rune >> 10), 0xDC00 + (rune & 0x3FF));
        return 2;
    }
    fz_append_printf(ctx, out, "%04x", rune);
    return 1;
}

/* Appends text as big-endian UTF-16 in hex; returns the count of units. */
static int append_utf16_hex(fz_context* ctx, fz_buffer* out, const char* text, uint32_t length)
{
    int units = 0;
    uint32_t i = 0;
    char copy[8];
    while (i < length) {
        /* A run is not zero-terminated, so the decoder sees a zero-padded copy of at most four
           bytes and cannot read into the next run. With length 6 and i at 4, two bytes are taken. */
        uint32_t take = length - i < 4 ? length - i : 4;
        memset(copy, 0, sizeof copy);
        memcpy(copy, text + i, take);
        int rune;
        int n = fz_chartorune(&rune, copy);
        /* Moving on by at least one byte guarantees that the loop ends. */
        i += n > 0 ? (uint32_t)n : 1;
        units += draw_append_utf16_hex(ctx, out, rune);
    }
    return units;
}

int mutate_hidden_text(op_call* call, engine_handle* h)
{
    fz_context* ctx = call->ctx;
    const wire_request* r = call->request;
    int64_t page_index = -1;
    double page_width = 0, page_height = 0;
    wire_get_int(r, "page", &page_index);
    wire_get_number(r, "pageWidth", &page_width);
    wire_get_number(r, "pageHeight", &page_height);
    if (draw_check_page(call, h->doc, page_index) != 1) return 0;
    const wire_field* texts = wire_find(r, "texts");
    const wire_field* boxes = wire_find(r, "boxes");
    if (!texts || texts->tag != ORVEL_WIRE_STRING_LIST) return op_fail(call, "the request names no texts");
    if (!boxes || boxes->tag != ORVEL_WIRE_F64_LIST) return op_fail(call, "the request names no boxes");
    uint32_t count = read_le32(texts->value);
    uint32_t numbers = read_le32(boxes->value);
    if (count == 0) return op_fail(call, "there is no text to add");
    if (count > MAX_HIDDEN_RUNS) return op_fail(call, "too many text runs");
    /* The drawing loop reads box i at offset 4 + 32 * i without a bounds check of its own, so it
       depends on this equality: 3 texts need 12 numbers. */
    if ((uint64_t)count * 4 != numbers) return op_fail(call, "the boxes do not match the texts (four numbers each)");
    /* Written as a negated condition so that NaN, which fails any comparison, is refused too. Both
       sizes are divisors further down. */
    if (!(page_width > 0 && page_height > 0 && page_width < 1e6 && page_height < 1e6))
        return op_fail(call, "the page size is missing or invalid");
    for (uint32_t i = 0; i < numbers; ++i)
        if (!isfinite(read_le_double(boxes->value + 4 + 8 * (size_t)i)))
            return op_fail(call, "a text box has a value that is not a number");

    pdf_page* page = NULL;
    pdf_obj* font = NULL;
    fz_buffer* content = NULL;
    fz_buffer* hex = NULL;
    int status = 1;
    fz_var(hex);
    fz_var(page);
    fz_var(font);
    fz_var(content);
    fz_try(ctx)
    {
        page = pdf_load_page(ctx, h->doc, (int)page_index);
        float dw, dh;
        /* Boxes are in points of the displayed page the caller measured; a
         * size that differs from ours is scaled. */
        fz_matrix to_user = draw_displayed_to_user(ctx, page, &dw, &dh);
        /* If the caller measured a width of 1190 and the page is 595 wide, sx is 0.5 and all
           horizontal box values are halved. */
        float sx = dw / (float)page_width, sy = dh / (float)page_height;

        font = draw_shared_hidden_font(ctx, h);
        pdf_obj* resources = draw_page_resources(ctx, h->doc, page->obj);
        char name[32];
        draw_add_resource(ctx, resources, PDF_NAME(Font), "OrvelHidden", font, name);

        content = fz_new_buffer(ctx, 64 + 64 * (size_t)count);
        hex = fz_new_buffer(ctx, 256);
        /* The matrix and render mode are set once for all runs, so the loop can work in displayed
           page space with y growing upwards; the closing Q undoes both. */
        fz_append_printf(ctx, content, "q %g %g %g %g %g %g cm BT 3 Tr\n", to_user.a, to_user.b, to_user.c,
            to_user.d, to_user.e, to_user.f);
        const uint8_t* p = texts->value + 4;
        for (uint32_t i = 0; i < count; ++i) {
            uint32_t length = read_le32(p);
            const char* text = (const char*)p + 4;
            /* The pointer moves past the text before any run can be skipped, or the next length
               would be read from the wrong place. */
            p += 4 + length;
            const uint8_t* box = boxes->value + 4 + 32 * (size_t)i;
            float left = (float)read_le_double(box) * sx, top = (float)read_le_double(box + 8) * sy;
            float width = (float)read_le_double(box + 16) * sx, height = (float)read_le_double(box + 24) * sy;
            if (length == 0 || !(width > 0 && height > 0)) continue;
            fz_clear_buffer(ctx, hex);
            int units = append_utf16_hex(ctx, hex, text, length);
            if (units == 0) continue;
            /* The font's em box spans 0.2 below the baseline to 0.8 above. */
            float size = height;
            /* Flips the top-down box into upward y: with dh 800, top 100 and height 10 the
               baseline is 692, and the em box covers 690 to 700. */
            float baseline = dh - top - height * 0.8f;
            /* Tz is a percentage of the natural width: a run 40 wide in a box of 60 gets 150. */
            float scale = 100.0f * width / (size * DRAW_HIDDEN_ADVANCE / 1000.0f * (float)units);
            fz_append_printf(ctx, content, "/%s %g Tf %g Tz 1 0 0 1 %g %g Tm <", name, size, scale, left, baseline);
            fz_append_buffer(ctx, content, hex);
            fz_append_string(ctx, content, "> Tj\n");
        }
        fz_append_string(ctx, content, "ET Q\n");
        /* Appended after the whole loop, so a throw while the runs are being written leaves the
           page's content as it was. */
        draw_append_content(ctx, h->doc, page->obj, content, &h->balance_read);
    }
    fz_always(ctx)
    {
        pdf_drop_obj(ctx, font);
        fz_drop_buffer(ctx, hex);
        fz_drop_buffer(ctx, content);
        fz_drop_page(ctx, (fz_page*)page);
    }
    fz_catch(ctx) status = op_fail_caught(call);
    if (status != 1) return status;
    return op_empty_success(call);
}
