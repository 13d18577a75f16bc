/*
 * Text watermarks and page numbers. The text is drawn once per request into
 * a form XObject that every page then places: with Helvetica (not embedded)
 * when every character is in WinAnsi, otherwise as glyph outlines of a
 * system font that fontconfig finds for the characters, shaped with
 * HarfBuzz and ordered right to left where the bidi algorithm says so, over
 * an invisible copy of the text in reading order so that extraction and
 * search find it as they find the Helvetica text. Its
 * position is computed on the page as displayed and mapped back through the
 * page's transform, so the text stands upright whatever the page rotation.
 */
#include <fontconfig/fontconfig.h>
#include <harfbuzz/hb.h>
#include <math.h>
#include <stdlib.h>
#include <string.h>

#include "edit_draw.h"

/* Draws a text watermark or corner mark on one page or on all of them. mutate_watermark checks the
   request and decodes the text into code points, then builds one form with either helvetica_form
   or outline_form. Both hand back the form and its measured box in a text_form, and place_on_page
   uses that box to rotate, shrink and position the form on a page. The text is thus stored once
   however many pages or tiles show it. In the outline path the order is fixed: pick a font, split
   the text into directional runs, reorder them, draw them, and then add the hidden copy, which
   needs the final width. */
enum { MAX_WATERMARK_CHARS = 4096, MAX_TILES = 400 };

typedef struct text_form {
    /* A reference owned by whoever holds the struct; mutate_watermark drops it after the last page
       is drawn. */
    pdf_obj* xobject;
    fz_rect bbox; /* in form space: baseline at y 0, text from x 0 */
} text_form;

/* Decodes UTF-8 into code points; returns the count. */
/* Kept out of line: its locals must not share a frame with fz_try. */
__attribute__((noinline)) static int decode_utf8(const char* text, int* out, int capacity)
{
    int n = 0;
    /* Decoding stops at the terminating zero or at capacity, so text beyond MAX_WATERMARK_CHARS
       code points is cut off. */
    while (*text && n < capacity) {
        int rune;
        text += fz_chartorune(&rune, text);
        out[n++] = rune;
    }
    return n;
}

/* One character outside the encoding, or a control character such as a line break, sends the whole
   text to the outline path. */
static int all_winansi(const int* runes, int n)
{
    for (int i = 0; i < n; ++i)
        if (runes[i] < 32 || fz_windows_1252_from_unicode(runes[i]) < 0) return 0;
    return 1;
}

static fz_rect glyph_box(fz_context* ctx, fz_font* font, int gid, float size, float x, float y)
{
    /* The scaling applies first and the move second, so x and y are in form units and are not
       multiplied by size. */
    return fz_bound_glyph(ctx, font, gid, fz_concat(fz_scale(size, size), fz_translate(x, y)));
}

/* Helvetica text: selectable, nothing embedded. */
static void helvetica_form(fz_context* ctx, pdf_document* doc, const int* runes, int n, float size,
    const float rgb[3], text_form* out)
{
    fz_font* font = fz_new_base14_font(ctx, "Helvetica");
    pdf_obj* font_ref = NULL;
    pdf_obj* resources = NULL;
    fz_buffer* content = NULL;
    fz_var(font_ref);
    fz_var(resources);
    fz_var(content);
    fz_try(ctx)
    {
        /* This encoding must agree with the bytes written below, which come from
           fz_windows_1252_from_unicode. */
        font_ref = pdf_add_simple_font(ctx, doc, font, PDF_SIMPLE_ENCODING_LATIN);
        resources = pdf_new_dict(ctx, doc, 1);
        pdf_dict_putp(ctx, resources, "Font/F1", font_ref);
        content = fz_new_buffer(ctx, 64 + 2 * n);
        /* A hex string: MuPDF's printf has no octal for escapes of the
         * bytes above 126, and hex needs none. */
        fz_append_printf(ctx, content, "%g %g %g rg 0 Tr BT /F1 %g Tf 0 0 Td <", rgb[0], rgb[1], rgb[2], size);
        fz_rect bbox = fz_empty_rect;
        float x = 0;
        for (int i = 0; i < n; ++i) {
            fz_append_printf(ctx, content, "%02x", fz_windows_1252_from_unicode(runes[i]));
            /* The glyph number serves only to measure; the string itself carries the encoded byte. */
            int gid = fz_encode_character(ctx, font, runes[i]);
            bbox = fz_union_rect(bbox, glyph_box(ctx, font, gid, size, x, 0));
            /* Advances are fractions of the em: 0.5 at size 48 moves the pen by 24. */
            x += fz_advance_glyph(ctx, font, gid, 0) * size;
        }
        fz_append_string(ctx, content, "> Tj ET\n");
        /* Text without ink would leave nothing to centre or align, so a box as wide as the advance
           stands in for it. */
        if (fz_is_empty_rect(bbox)) bbox = fz_make_rect(0, 0, x > 0 ? x : size, size);
        out->bbox = bbox;
        /* The form clips to its box, so it gets one unit more on each side. out->bbox keeps the
           measured size, so that margins are counted from the text itself. */
        out->xobject = pdf_new_xobject(ctx, doc, fz_expand_rect(bbox, 1), fz_identity, resources, content);
    }
    fz_always(ctx)
    {
        fz_drop_buffer(ctx, content);
        pdf_drop_obj(ctx, resources);
        pdf_drop_obj(ctx, font_ref);
        fz_drop_font(ctx, font);
    }
    fz_catch(ctx) fz_rethrow(ctx);
}

/* Glyph outlines --------------------------------------------------------- */

typedef struct path_out {
    /* Reaches the walk_ callbacks as their untyped argument, so the walker can stay a shared
       constant. */
    fz_buffer* buffer;
} path_out;

static void walk_move(fz_context* ctx, void* arg, float x, float y)
{
    /* The outline is already scaled to the font size, so two decimals mean hundredths of a form
       unit. */
    fz_append_printf(ctx, ((path_out*)arg)->buffer, "%.2f %.2f m\n", x, y);
}
static void walk_line(fz_context* ctx, void* arg, float x, float y)
{
    fz_append_printf(ctx, ((path_out*)arg)->buffer, "%.2f %.2f l\n", x, y);
}
static void walk_curve(fz_context* ctx, void* arg, float x1, float y1, float x2, float y2, float x3, float y3)
{
    fz_append_printf(ctx, ((path_out*)arg)->buffer, "%.2f %.2f %.2f %.2f %.2f %.2f c\n", x1, y1, x2, y2, x3, y3);
}
static void walk_close(fz_context* ctx, void* arg)
{
    fz_append_string(ctx, ((path_out*)arg)->buffer, "h\n");
}
/* The four empty entries are optional callbacks; MuPDF expresses those path segments through the
   first four. */
static const fz_path_walker g_walker = { walk_move, walk_line, walk_curve, walk_close, NULL, NULL, NULL, NULL };

/* The file of the installed font that covers the most of runes (all of them
 * when one does); NULL when fontconfig knows none. Caller frees. */
__attribute__((noinline)) static char* font_file_for(const int* runes, int n)
{
    static int ready = 0;
    /* The result is kept, so fontconfig is initialised once and tried again only after a failure. */
    if (!ready) ready = FcInit();
    if (!ready) return NULL;
    FcCharSet* wanted = FcCharSetCreate();
    /* Spaces and control characters are left out, so that a font is not marked down for lacking
       them. */
    for (int i = 0; i < n; ++i)
        if (runes[i] > 32) FcCharSetAddChar(wanted, (FcChar32)runes[i]);
    FcPattern* pattern = FcNameParse((const FcChar8*)"sans-serif");
    /* Added before the substitutions and the sort, so that coverage of the text takes part in the
       ranking. */
    FcPatternAddCharSet(pattern, FC_CHARSET, wanted);
    FcConfigSubstitute(NULL, pattern, FcMatchPattern);
    FcDefaultSubstitute(pattern);
    FcResult result = FcResultNoMatch;
    /* Trimming is off: it would remove fonts that add nothing to the ones before them, yet here a
       single font has to cover as much as possible by itself. */
    FcFontSet* set = FcFontSort(NULL, pattern, FcFalse, NULL, &result);
    char* file = NULL;
    /* Starts at the largest value, so the first usable font is taken at once. The loop ends when a
       font lacks nothing. */
    FcChar32 best_missing = (FcChar32)-1;
    for (int i = 0; set && i < set->nfont && best_missing > 0; ++i) {
        FcCharSet* has = NULL;
        FcChar8* path = NULL;
        if (FcPatternGetCharSet(set->fonts[i], FC_CHARSET, 0, &has) != FcResultMatch) continue;
        if (FcPatternGetString(set->fonts[i], FC_FILE, 0, &path) != FcResultMatch || !path) continue;
        size_t length = strlen((const char*)path);
        /* Type 1 fonts have no tables for shaping. */
        if (length > 4 && (strcmp((const char*)path + length - 4, ".pfb") == 0)) continue;
        /* Counts the wanted characters this font lacks. A font lacking 2 gives way to a later one
           lacking 1, but on a tie the earlier, better ranked font stays. */
        FcChar32 missing = FcCharSetSubtractCount(wanted, has);
        if (missing < best_missing) {
            best_missing = missing;
            free(file);
            /* The path belongs to the font set, which is destroyed below, so a copy is kept. */
            file = strdup((const char*)path);
        }
    }
    if (set) FcFontSetDestroy(set);
    FcPatternDestroy(pattern);
    FcCharSetDestroy(wanted);
    return file;
}

typedef struct bidi_run {
    /* start and length count code points in the text; an even level reads left to right, an odd
       one right to left. */
    int start, length, level;
} bidi_run;

typedef struct bidi_split {
    const int* base;
    /* Needs room for one entry per code point, the most that a split can yield. */
    bidi_run* runs;
    int count;
} bidi_split;

static void on_fragment(const uint32_t* fragment, size_t length, int level, int script, void* arg)
{
    (void)script;
    bidi_split* split = arg;
    /* The fragment points into the original array, so its distance from base is the run's start
       index. */
    split->runs[split->count++] = (bidi_run) { (int)((const int*)fragment - split->base), (int)length, level };
}

/* Visual order of the runs (rule L2 of the bidi algorithm). */
static void reorder_runs(bidi_run* runs, int n)
{
    /* With no odd level lowest_odd stays 255, the loop below does not run, and plain left-to-right
       text keeps its order. */
    int highest = 0, lowest_odd = 255;
    for (int i = 0; i < n; ++i) {
        if (runs[i].level > highest) highest = runs[i].level;
        if ((runs[i].level & 1) && runs[i].level < lowest_odd) lowest_odd = runs[i].level;
    }
    /* From the highest level down, stretches at or above the level are reversed. Runs A B C D with
       levels 0 1 2 1 stay as they are at level 2 and become A D C B at level 1. */
    for (int level = highest; level >= lowest_odd && level > 0; --level) {
        for (int i = 0; i < n;) {
            if (runs[i].level < level) {
                ++i;
                continue;
            }
            int j = i;
            while (j < n && runs[j].level >= level) ++j;
            /* Whole runs trade places here; the order of the glyphs inside a run is left to
               HarfBuzz. */
            for (int a = i, b = j - 1; a < b; ++a, --b) {
                bidi_run t = runs[a];
                runs[a] = runs[b];
                runs[b] = t;
            }
            i = j;
        }
    }
}

/* Shapes and draws one run at pen x; returns the new pen x. */
static float outline_run(fz_context* ctx, fz_font* font, hb_font_t* hb, const int* runes, const bidi_run* run,
    float size, float pen, float upem, fz_buffer* content, fz_rect* bbox)
{
    hb_buffer_t* buffer = hb_buffer_create();
    float x = pen;
    fz_var(x);
    fz_try(ctx)
    {
        /* Only the run itself is passed, so the shaping does not see the neighbouring runs as
           context. */
        hb_buffer_add_utf32(buffer, (const uint32_t*)runes + run->start, run->length, 0, run->length);
        hb_buffer_guess_segment_properties(buffer);
        /* Must follow the guess, which also sets a direction; the level found by the bidi
           algorithm takes precedence. */
        hb_buffer_set_direction(buffer, (run->level & 1) ? HB_DIRECTION_RTL : HB_DIRECTION_LTR);
        hb_shape(hb, buffer, NULL, 0);
        unsigned int count = 0;
        hb_glyph_info_t* info = hb_buffer_get_glyph_infos(buffer, &count);
        hb_glyph_position_t* pos = hb_buffer_get_glyph_positions(buffer, &count);
        /* Positions arrive in font units because outline_form sets the scale to upem. At size 48
           with upem 1000, an advance of 500 becomes 24. */
        float unit = size / upem;
        path_out out = { content };
        unsigned int i;
        fz_var(i);
        for (i = 0; i < count; ++i) {
            /* After shaping, this field holds a glyph index and no longer a character. */
            int gid = (int)info[i].codepoint;
            /* Offsets shift this glyph alone, for instance a mark over its base; the pen moves by
               the advance. */
            float gx = x + pos[i].x_offset * unit, gy = pos[i].y_offset * unit;
            /* A glyph the font lacks is left out rather than drawn as a box. */
            if (gid != 0) {
                fz_matrix trm = fz_concat(fz_scale(size, size), fz_translate(gx, gy));
                fz_path* path = fz_outline_glyph(ctx, font, gid, trm);
                if (path) {
                    /* The inner block releases the path if writing it throws; the outer one knows
                       only the shaping buffer. */
                    fz_try(ctx)
                    {
                        fz_walk_path(ctx, path, &g_walker, &out);
                        fz_append_string(ctx, content, "f\n");
                        *bbox = fz_union_rect(*bbox, fz_bound_path(ctx, path, NULL, fz_identity));
                    }
                    fz_always(ctx) fz_drop_path(ctx, path);
                    fz_catch(ctx) fz_rethrow(ctx);
                }
            }
            /* Also applied to a glyph that was left out, so a missing character leaves a gap of
               its advance. */
            x += pos[i].x_advance * unit;
        }
    }
    fz_always(ctx) hb_buffer_destroy(buffer);
    fz_catch(ctx) fz_rethrow(ctx);
    return x;
}

/* The invisible copy of the text under the outlines: the runes in logical
 * order as UTF-16, stretched to the outlines' advance. */
static void append_hidden_copy(fz_context* ctx, fz_buffer* content, const int* runes, int n, float size, float width)
{
    int units = 0;
    /* Counts UTF-16 units as the font does: two letters and one character above 0xFFFF make 4. */
    for (int i = 0; i < n; ++i) units += runes[i] >= 0x10000 ? 2 : 1;
    /* Keeps a zero unit count out of the division below and a zero scale out of the content. */
    if (units == 0 || !(width > 0)) return;
    /* The percentage that brings the fixed-width text to the outlines' width: 120 over a natural
       160 gives 75. */
    float scale = 100.0f * width / (size * DRAW_HIDDEN_ADVANCE / 1000.0f * (float)units);
    fz_append_printf(ctx, content, "BT 3 Tr /F1 %g Tf %g Tz 0 0 Td <", size, scale);
    for (int i = 0; i < n; ++i) draw_append_utf16_hex(ctx, content, runes[i]);
    fz_append_string(ctx, content, "> Tj ET\n");
}

static void outline_form(fz_context* ctx, engine_handle* h, const int* runes, int n, float size, const float rgb[3],
    text_form* out)
{
    pdf_document* doc = h->doc;
    char* file = font_file_for(runes, n);
    /* Thrown before the block below is entered, when there is nothing to release yet. */
    if (!file) fz_throw(ctx, FZ_ERROR_GENERIC, "no installed font covers the watermark text");
    fz_buffer* data = NULL;
    fz_font* font = NULL;
    hb_blob_t* blob = NULL;
    hb_face_t* face = NULL;
    hb_font_t* hb = NULL;
    fz_buffer* content = NULL;
    bidi_run* runs = NULL;
    pdf_obj* hidden = NULL;
    pdf_obj* resources = NULL;
    fz_var(hidden);
    fz_var(resources);
    fz_var(data);
    fz_var(font);
    fz_var(blob);
    fz_var(face);
    fz_var(hb);
    fz_var(content);
    fz_var(runs);
    fz_try(ctx)
    {
        data = fz_read_file(ctx, file);
        font = fz_new_font_from_buffer(ctx, NULL, data, 0, 0);
        unsigned char* bytes;
        size_t length = fz_buffer_storage(ctx, data, &bytes);
        /* HarfBuzz refers to these bytes without copying them, so data has to outlive the blob,
           face and font; the cleanup below drops it after them. */
        blob = hb_blob_create((const char*)bytes, (unsigned int)length, HB_MEMORY_MODE_READONLY, NULL, NULL);
        /* Both libraries open the same bytes at face index 0, so a glyph index from shaping is
           valid for MuPDF's outlines. */
        face = hb_face_create(blob, 0);
        hb = hb_font_create(face);
        float upem = (float)hb_face_get_upem(face);
        /* upem is a divisor in outline_run and must not be zero. */
        if (upem <= 0) upem = 1000;
        hb_font_set_scale(hb, (int)upem, (int)upem);

        runs = fz_malloc_array(ctx, n, bidi_run);
        bidi_split split = { runes, runs, 0 };
        /* Neutral lets the bidi code derive the base direction from the text. */
        fz_bidi_direction direction = FZ_BIDI_NEUTRAL;
        fz_bidi_fragment_text(ctx, (const uint32_t*)runes, (size_t)n, &direction, on_fragment, &split, 0);
        /* From here the runs are in visual order, so the pen can simply move to the right; runes
           itself stays in reading order for the hidden copy. */
        reorder_runs(runs, split.count);

        content = fz_new_buffer(ctx, 4096);
        fz_append_printf(ctx, content, "%g %g %g rg\n", rgb[0], rgb[1], rgb[2]);
        fz_rect bbox = fz_empty_rect;
        float pen = 0;
        int i;
        fz_var(i);
        fz_var(pen);
        for (i = 0; i < split.count; ++i)
            pen = outline_run(ctx, font, hb, runes, &runs[i], size, pen, upem, content, &bbox);
        append_hidden_copy(ctx, content, runes, n, size, pen);
        hidden = draw_shared_hidden_font(ctx, h);
        resources = pdf_new_dict(ctx, doc, 1);
        /* The name must match the /F1 written by append_hidden_copy. */
        pdf_dict_putp(ctx, resources, "Font/F1", hidden);
        if (fz_is_empty_rect(bbox)) bbox = fz_make_rect(0, 0, pen > 0 ? pen : size, size);
        out->bbox = bbox;
        out->xobject = pdf_new_xobject(ctx, doc, fz_expand_rect(bbox, 1), fz_identity, resources, content);
    }
    fz_always(ctx)
    {
        pdf_drop_obj(ctx, resources);
        pdf_drop_obj(ctx, hidden);
        fz_free(ctx, runs);
        fz_drop_buffer(ctx, content);
        hb_font_destroy(hb);
        hb_face_destroy(face);
        hb_blob_destroy(blob);
        fz_drop_font(ctx, font);
        fz_drop_buffer(ctx, data);
        free(file);
    }
    fz_catch(ctx) fz_rethrow(ctx);
}

/* Placement ---------------------------------------------------------------- */

typedef struct watermark_args {
    float size, opacity, rotation, rgb[3];
    /* pos_type 1 uses corner, where 0 to 3 are top left, top right, bottom left and bottom right;
       pos_type 2 uses columns and rows. */
    int64_t pos_type, corner, columns, rows;
    float margin_x, margin_y;
} watermark_args;

/* Draws the form on one page: offsets are computed in the displayed page
 * with y growing upwards, then mapped to user space. */
static void place_on_page(fz_context* ctx, pdf_document* doc, int index, const text_form* form,
    const watermark_args* a, size_t* read)
{
    pdf_page* page = pdf_load_page(ctx, doc, index);
    fz_buffer* content = NULL;
    fz_var(content);
    fz_try(ctx)
    {
        float dw, dh;
        fz_matrix up_to_user = draw_displayed_to_user(ctx, page, &dw, &dh);
        fz_matrix turn = fz_rotate(a->rotation);
        /* Placement works with the box around the turned text: 100 by 20 turned by 90 degrees
           takes up 20 by 100. */
        fz_rect rb = fz_transform_rect(form->bbox, turn);
        float margin_x = a->margin_x, margin_y = a->margin_y;
        if (a->pos_type != 2) {
            /* A corner mark always lies inside the page: on a small page the
             * margins give way first (to an eighth of the page), then the
             * mark shrinks to the room left. */
            margin_x = fmaxf(0, fminf(margin_x, dw / 8));
            /* On a page 80 high a margin of 20 becomes 10; a negative margin becomes 0. */
            margin_y = fmaxf(0, fminf(margin_y, dh / 8));
            float w = rb.x1 - rb.x0, hgt = rb.y1 - rb.y0, scale = 1;
            if (w > dw - 2 * margin_x && w > 0) scale = (dw - 2 * margin_x) / w;
            /* Tested with the width's scale already applied, so the tighter limit wins. A 200 by
               200 mark in a room of 100 by 50 gets 0.5 from the width, is still 100 high, and ends
               at 0.25. */
            if (hgt * scale > dh - 2 * margin_y && hgt > 0) scale = (dh - 2 * margin_y) / hgt;
            if (scale < 1) {
                /* Shrinking comes before turning, and the box is measured again because the
                   offsets below depend on it. */
                turn = fz_concat(fz_scale(scale, scale), turn);
                rb = fz_transform_rect(form->bbox, turn);
            }
        }

        pdf_obj* resources = draw_page_resources(ctx, doc, page->obj);
        char form_name[32], gs_name[32];
        draw_add_resource(ctx, resources, PDF_NAME(XObject), "OrvelWm", form->xobject, form_name);
        draw_add_opacity(ctx, doc, resources, a->opacity, gs_name);
        content = fz_new_buffer(ctx, 256);
        fz_append_printf(ctx, content, "q /%s gs 0 Tr\n", gs_name);

        int columns = 1, rows = 1;
        if (a->pos_type == 2) {
            columns = (int)a->columns;
            rows = (int)a->rows;
        }
        for (int row = 0; row < rows; ++row)
            for (int col = 0; col < columns; ++col) {
                float tx, ty;
                if (a->pos_type == 2) {
                    /* The centre of the cell: three columns on a width of 600 give 100, 300 and
                       500. Rows count from the top, hence the subtraction from dh. */
                    float cx = dw * (col + 0.5f) / columns, cy = dh - dh * (row + 0.5f) / rows;
                    tx = cx - (rb.x0 + rb.x1) / 2;
                    ty = cy - (rb.y0 + rb.y1) / 2;
                } else {
                    int left = a->corner == 0 || a->corner == 2, top = a->corner == 0 || a->corner == 1;
                    /* Subtracting the box edge matters because the box need not start at 0: side
                       bearings and rotation move it. */
                    tx = left ? margin_x - rb.x0 : dw - margin_x - rb.x1;
                    ty = top ? dh - margin_y - rb.y1 : margin_y - rb.y0;
                }
                /* Applied from left to right: turn about the form's origin, shift within the
                   displayed page, then map to user space, which cancels the page rotation. */
                fz_matrix m = fz_concat(fz_concat(turn, fz_translate(tx, ty)), up_to_user);
                fz_append_printf(ctx, content, "q %g %g %g %g %g %g cm /%s Do Q\n", m.a, m.b, m.c, m.d, m.e, m.f,
                    form_name);
            }
        fz_append_string(ctx, content, "Q\n");
        /* The tiles are collected first, so a page gets one append however many cells it has. */
        draw_append_content(ctx, doc, page->obj, content, read);
    }
    fz_always(ctx)
    {
        fz_drop_buffer(ctx, content);
        fz_drop_page(ctx, (fz_page*)page);
    }
    fz_catch(ctx) fz_rethrow(ctx);
}

static int read_args(op_call* call, watermark_args* a)
{
    const wire_request* r = call->request;
    double size = 0, opacity = 1, rotation = 0, red = 0.5, green = 0.5, blue = 0.5, mx = 0, my = 0;
    wire_get_number(r, "fontSize", &size);
    wire_get_number(r, "opacity", &opacity);
    wire_get_number(r, "rotation", &rotation);
    wire_get_number(r, "r", &red);
    wire_get_number(r, "g", &green);
    wire_get_number(r, "b", &blue);
    wire_get_number(r, "marginX", &mx);
    wire_get_number(r, "marginY", &my);
    a->pos_type = 0;
    a->corner = 0;
    a->columns = 0;
    a->rows = 0;
    wire_get_int(r, "posType", &a->pos_type);
    wire_get_int(r, "corner", &a->corner);
    wire_get_int(r, "columns", &a->columns);
    wire_get_int(r, "rows", &a->rows);
    if (!(size > 0 && size <= 2000)) return op_fail(call, "the watermark font size must be above 0 and at most 2000");
    if (!(opacity >= 0 && opacity <= 1)) return op_fail(call, "the watermark opacity must lie between 0 and 1");
    /* One test covers the three colours, since a NaN or infinity in any of them makes the sum
       non-finite. */
    if (!isfinite(rotation) || !isfinite(red + green + blue) || !isfinite(mx) || !isfinite(my))
        return op_fail(call, "the watermark style has a value that is not a number");
    if (a->pos_type == 1) {
        if (a->corner < 0 || a->corner > 3) return op_fail(call, "unknown watermark corner");
    } else if (a->pos_type == 2) {
        /* 20 by 20 is just accepted. The message spells out the limit, so it has to change
           together with MAX_TILES. */
        if (a->columns < 1 || a->rows < 1 || a->columns * a->rows > MAX_TILES)
            return op_fail(call, "the watermark tiles need 1 to 400 cells");
    } else {
        return op_fail(call, "unknown watermark position");
    }
    a->size = (float)size;
    a->opacity = (float)opacity;
    /* Whole turns are removed and the sign is kept: 450 becomes 90 and -30 stays -30. */
    a->rotation = (float)fmod(rotation, 360);
    float rgb[3] = { (float)red, (float)green, (float)blue };
    /* Colours out of range are clamped rather than refused, unlike the opacity. */
    for (int i = 0; i < 3; ++i) a->rgb[i] = rgb[i] < 0 ? 0 : rgb[i] > 1 ? 1 : rgb[i];
    a->margin_x = (float)mx;
    a->margin_y = (float)my;
    return 1;
}

int mutate_watermark(op_call* call, engine_handle* h)
{
    fz_context* ctx = call->ctx;
    int64_t page_index = -1;
    wire_get_int(call->request, "page", &page_index);
    /* -1 stands for all pages and is also the starting value, so it skips the page check. */
    if (page_index != -1 && draw_check_page(call, h->doc, page_index) != 1) return 0;
    watermark_args a;
    if (read_args(call, &a) != 1) return 0;
    char* text = op_string(call, "text");
    int* runes = malloc(sizeof(int) * MAX_WATERMARK_CHARS);
    if (!runes) {
        free(text);
        return op_fail(call, "out of memory");
    }
    int n = text ? decode_utf8(text, runes, MAX_WATERMARK_CHARS) : 0;
    int visible = 0;
    /* Spaces, control characters and no-break spaces do not count. Passing this test also means
       that n is at least 1 when a form is built. */
    for (int i = 0; i < n; ++i)
        if (runes[i] > 32 && runes[i] != 0xA0) visible = 1;
    free(text);
    if (!visible) {
        free(runes);
        return op_fail(call, "the watermark text is empty");
    }

    text_form form = { NULL, fz_empty_rect };
    int status = 1;
    /* The form is filled through a pointer inside the block and read in the cleanup, so it is
       marked like the other locals. */
    fz_var(form);
    fz_try(ctx)
    {
        if (all_winansi(runes, n)) helvetica_form(ctx, h->doc, runes, n, a.size, a.rgb, &form);
        else outline_form(ctx, h, runes, n, a.size, a.rgb, &form);
        int count = pdf_count_pages(ctx, h->doc);
        int first = page_index == -1 ? 0 : (int)page_index;
        int last = page_index == -1 ? count - 1 : (int)page_index;
        /* For all pages of a 12-page document this runs from 0 to 11; for a single page first and
           last are equal. */
        for (int i = first; i <= last; ++i) {
            /* Checked between pages, so a long document can be left early; the cleanup below still
               releases the form and the code points. */
            engine_check_abort(ctx, call->job);
            place_on_page(ctx, h->doc, i, &form, &a, &h->balance_read);
        }
    }
    fz_always(ctx)
    {
        pdf_drop_obj(ctx, form.xobject);
        free(runes);
    }
    fz_catch(ctx) status = op_fail_caught(call);
    if (status != 1) return status;
    return op_empty_success(call);
}
