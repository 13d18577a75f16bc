/*
 * Converts a Type 1 font program into a bare CFF font with Type 2 charstrings, optionally blanking
 * glyphs the caller does not keep. The program is unwrapped, split at eexec, decrypted and parsed
 * into one t1_font; each kept glyph is then interpreted into a shared glyph_out, which collects
 * path operations and hint sets separately because Type 2 wants hints declared before the outline.
 * The tables are built in memory first, since the top DICT holds offsets that depend on their
 * sizes. Charstrings stay encrypted views into the decrypted private part until they are run, so
 * that buffer must outlive the conversion. A problem with the font throws through fail, and the
 * entry point turns it into a NULL result.
 */
#include "convert/type1_cff.h"

#include "convert/cff_strings.h"

#include <mupdf/pdf.h>
#include <math.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

/* These size fixed arrays, so a change here changes the structs below. Too many glyphs,
   subroutines, operands or nested calls fail the font, while too many stems or hint sets only cost
   the glyph its hints. MAX_STEMS must stay a multiple of 8, because emit_glyph sizes its mask as
   MAX_STEMS / 8 bytes. */
enum {
    MAX_STACK = 48,
    MAX_PS = 16,
    MAX_CALLS = 12,
    MAX_STEMS = 96,
    MAX_SETS = 64,
    MAX_GLYPHS = 4096,
    MAX_SUBRS = 8192,
    MAX_BLUES = 14,
};

/* ---- reading the program ---- */

typedef struct t1_string {
    /* Borrowed, still encrypted bytes inside t1_font.private_data, neither terminated nor freed on
       their own. In the subrs array a NULL here marks an index the font never defined. */
    const unsigned char *data;
    size_t len;
} t1_string;

/* What the two parsers gather and convert reads. It must start zeroed, since counts, has_ flags
   and owned pointers are tested or freed without being set first. It takes over 200 KB with 64-bit
   pointers, so it belongs on the heap. */
typedef struct t1_font {
    /* Stays empty when the font has no name or one longer than 127 bytes; convert then writes
       "Font" instead. */
    char name[128];
    double matrix[6];
    int has_matrix;
    double bbox[4];
    /* When set, no encoding table is written and the top DICT leaves the operator out, which in
       CFF means StandardEncoding. */
    int standard_encoding;
    /* Each entry is its own heap copy made by copy_name, or NULL for a code without an entry;
       orvel_type1_to_cff frees them. */
    const char *encoding[256]; /* names into the cleartext copy */
    unsigned char *private_data;
    size_t private_len;
    /* How many leading filler bytes each charstring has after decryption. A negative value means
       the charstrings are not encrypted at all. */
    int len_iv;
    t1_string subrs[MAX_SUBRS];
    /* The size the font declared for its array, not how many entries were filled in. */
    int subr_count;
    int glyph_count;
    /* Names and programs share an index, which is the order in the font file. Glyph ids in the
       output differ from it by the swap convert makes for .notdef. */
    char *glyph_names[MAX_GLYPHS];
    t1_string glyphs[MAX_GLYPHS];
    /* private dictionary values */
    double blues[4][MAX_BLUES];
    /* The first index is 0 for BlueValues, 1 for OtherBlues, 2 for FamilyBlues and 3 for
       FamilyOtherBlues, here and in blues. */
    int blue_count[4];
    double snap[2][12];
    /* Index 0 holds the horizontal snap widths and index 1 the vertical ones. */
    int snap_count[2];
    double std_hw, std_vw, blue_scale, blue_shift, blue_fuzz, expansion;
    /* These tell a missing entry from one that is 0; build_private leaves a missing one out so the
       reader's default applies. */
    int has_std_hw, has_std_vw, has_blue_scale, has_blue_shift, has_blue_fuzz, has_expansion;
    int force_bold, language_group;
} t1_font;

/* Does not return. Callers rely on that and go straight on to use the value they just checked. */
static void fail(fz_context *ctx, const char *why)
{
    fz_throw(ctx, FZ_ERROR_GENERIC, "type 1 conversion: %s", why);
}

/* The zero byte counts as white space, as in PostScript. A token can therefore hold no zero byte
   past its first, which lets copied names be compared with strcmp. */
static int is_space(unsigned char c)
{
    return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f' || c == 0;
}

static int is_delim(unsigned char c)
{
    return is_space(c) || c == '/' || c == '[' || c == ']' || c == '{' || c == '}' || c == '(' || c == ')'
        || c == '<' || c == '>' || c == '%';
}

/* A cursor over borrowed bytes, with end exclusive. read_binary moves the same cursor over raw
   data, so tokens and binary strings can be read in turn. */
typedef struct lexer {
    const unsigned char *p, *end;
} lexer;

/* The next token: a name (with its slash), a number, a bracket or a word.
 * Strings, comments and hex strings are skipped whole. */
static int next_token(lexer *lx, const unsigned char **tok, size_t *len)
{
    /* Returns 0 at the end of the data. Tokens point into the buffer and are not terminated, so
       they must be compared by length. */
    for (;;) {
        while (lx->p < lx->end && is_space(*lx->p))
            lx->p++;
        if (lx->p >= lx->end)
            return 0;
        unsigned char c = *lx->p;
        if (c == '%') {
            while (lx->p < lx->end && *lx->p != '\n' && *lx->p != '\r')
                lx->p++;
            continue;
        }
        /* The opening parenthesis is read by the loop itself and brings depth to 1, so (a(b)c)
           ends at the outer one. A backslash hides the byte after it, which keeps an escaped
           parenthesis out of the count. */
        if (c == '(') {
            int depth = 0;
            while (lx->p < lx->end) {
                unsigned char d = *lx->p++;
                if (d == '\\' && lx->p < lx->end)
                    lx->p++;
                else if (d == '(')
                    depth++;
                else if (d == ')' && --depth == 0)
                    break;
            }
            continue;
        }
        /* Skips to the first closing bracket only. After "<<" the second ">" of the closing pair
           comes back as a token of its own. */
        if (c == '<') {
            while (lx->p < lx->end && *lx->p != '>')
                lx->p++;
            if (lx->p < lx->end)
                lx->p++;
            continue;
        }
        *tok = lx->p;
        if (c == '[' || c == ']' || c == '{' || c == '}' || c == ')' || c == '>') {
            lx->p++;
        } else {
            /* The first byte is taken without a test, because a slash is itself a delimiter and
               would otherwise give an empty token. "/FontName/Abc" thus splits into two names. */
            lx->p++;
            while (lx->p < lx->end && !is_delim(*lx->p))
                lx->p++;
        }
        *len = (size_t)(lx->p - *tok);
        return 1;
    }
}

/* Exact match: the length is compared first, so a prefix such as "/Blue" does not match
   "/BlueValues". */
static int token_is(const unsigned char *tok, size_t len, const char *word)
{
    return strlen(word) == len && memcmp(tok, word, len) == 0;
}

/* A PostScript decimal number, whatever the process's locale says. */
static int token_number(const unsigned char *tok, size_t len, double *value)
{
    /* Example: "-1.5e2" sets negative, builds 1.5 from both digit runs, then scales by 10 to the
       power 2 and gives -150. The output is written only on success. */
    size_t i = 0;
    int negative = 0;
    if (i < len && (tok[i] == '-' || tok[i] == '+'))
        negative = tok[i++] == '-';
    double v = 0;
    int digits = 0;
    while (i < len && tok[i] >= '0' && tok[i] <= '9') {
        v = v * 10 + (tok[i++] - '0');
        digits++;
    }
    if (i < len && tok[i] == '.') {
        i++;
        double scale = 0.1;
        while (i < len && tok[i] >= '0' && tok[i] <= '9') {
            v += (tok[i++] - '0') * scale;
            scale /= 10;
            digits++;
        }
    }
    /* Digits on either side of the point are enough, so ".5" and "5." pass while "-" and "." do
       not. */
    if (digits == 0)
        return 0;
    if (i < len && (tok[i] == 'e' || tok[i] == 'E')) {
        i++;
        int eneg = 0, e = 0, edigits = 0;
        if (i < len && (tok[i] == '-' || tok[i] == '+'))
            eneg = tok[i++] == '-';
        /* The bound keeps e from overflowing. For "1e4000" the loop stops at 400 with one digit
           unread, and the length test below rejects the token. */
        while (i < len && tok[i] >= '0' && tok[i] <= '9' && e < 400) {
            e = e * 10 + (tok[i++] - '0');
            edigits++;
        }
        if (!edigits)
            return 0;
        v *= pow(10, eneg ? -e : e);
    }
    /* The whole token must be used up, so a word that merely starts with digits, or a radix number
       such as 16#FF, is no number here. */
    if (i != len)
        return 0;
    *value = negative ? -v : v;
    return 1;
}

/* Takes any number with a whole value, so "4.0" is 4. The 1e8 limit keeps the cast within int and
   leaves room for small sums. */
static int token_int(const unsigned char *tok, size_t len, int *value)
{
    double v;
    if (!token_number(tok, len, &v) || v != floor(v) || fabs(v) > 1e8)
        return 0;
    *value = (int)v;
    return 1;
}

/* Numbers of an array or procedure that starts at the next token. */
static int read_numbers(lexer *lx, double *out, int cap)
{
    /* Returns how many numbers were read, or -1 for a missing bracket, an element that is not a
       number, more than cap elements or no closing bracket. On -1 the array may already be partly
       written. */
    const unsigned char *tok;
    size_t len;
    if (!next_token(lx, &tok, &len) || !(token_is(tok, len, "[") || token_is(tok, len, "{")))
        return -1;
    int n = 0;
    while (next_token(lx, &tok, &len)) {
        if (token_is(tok, len, "]") || token_is(tok, len, "}"))
            return n;
        double v;
        if (!token_number(tok, len, &v) || n == cap)
            return -1;
        out[n++] = v;
    }
    return -1;
}

/* The cipher of both layers: key 55665 for the eexec part, 4330 for a charstring. The skip leading
   bytes are filler, dropped only afterwards because they feed the running key. A negative skip
   drops nothing, and data shorter than skip gives an empty result. The caller frees the buffer. */
static unsigned char *decrypt(fz_context *ctx, const unsigned char *data, size_t len, unsigned short r, int skip,
    size_t *out_len)
{
    unsigned char *out = fz_malloc(ctx, len ? len : 1);
    for (size_t i = 0; i < len; i++) {
        unsigned char c = data[i];
        out[i] = (unsigned char)(c ^ (r >> 8));
        /* The key advances with the cipher byte, not the plain one, and wraps at 16 bits. */
        r = (unsigned short)((c + r) * 52845u + 22719u);
    }
    size_t drop = skip > 0 ? (size_t)skip : 0;
    if (drop > len)
        drop = len;
    memmove(out, out + drop, len - drop);
    *out_len = len - drop;
    return out;
}

static int hex_value(unsigned char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

/* The first match in raw bytes, which need no terminator; NULL when there is none. */
static const unsigned char *find(const unsigned char *p, const unsigned char *end, const char *word)
{
    size_t n = strlen(word);
    for (; p + n <= end; p++)
        if (memcmp(p, word, n) == 0)
            return p;
    return NULL;
}

/* Adds the terminator that tokens lack. The caller owns the copy. */
static char *copy_name(fz_context *ctx, const unsigned char *tok, size_t len)
{
    char *s = fz_malloc(ctx, len + 1);
    memcpy(s, tok, len);
    s[len] = 0;
    return s;
}

/* Looks for known keys wherever they stand instead of running the PostScript. Unknown tokens are
   passed over, and a key met twice keeps its last value. */
static void parse_cleartext(fz_context *ctx, t1_font *f, const unsigned char *p, const unsigned char *end)
{
    lexer lx = {p, end};
    const unsigned char *tok;
    size_t len;
    int font_type = -1;
    while (next_token(&lx, &tok, &len)) {
        if (token_is(tok, len, "/FontName")) {
            if (next_token(&lx, &tok, &len) && tok[0] == '/' && len > 1 && len - 1 < sizeof(f->name)) {
                memcpy(f->name, tok + 1, len - 1);
                f->name[len - 1] = 0;
            }
        } else if (token_is(tok, len, "/FontType")) {
            /* Also met in the prologue's "/FontType get 1 eq" test. */
            int value;
            /* In that test the next token is the word "get", not a number, so font_type keeps what
               the real entry gave it. */
            if (next_token(&lx, &tok, &len) && token_int(tok, len, &value))
                font_type = value;
        } else if (token_is(tok, len, "/PaintType")) {
            int paint = 0;
            if (next_token(&lx, &tok, &len) && token_int(tok, len, &paint) && paint != 0)
                fail(ctx, "stroked font");
        } else if (token_is(tok, len, "/FontMatrix")) {
            if (read_numbers(&lx, f->matrix, 6) != 6)
                fail(ctx, "font matrix");
            f->has_matrix = 1;
        } else if (token_is(tok, len, "/FontBBox")) {
            if (read_numbers(&lx, f->bbox, 4) != 4)
                fail(ctx, "font box");
        } else if (token_is(tok, len, "/WeightVector") || token_is(tok, len, "/BlendDesignPositions")) {
            fail(ctx, "multiple master font");
        } else if (token_is(tok, len, "/Encoding")) {
            if (!next_token(&lx, &tok, &len))
                fail(ctx, "encoding");
            if (token_is(tok, len, "StandardEncoding")) {
                f->standard_encoding = 1;
                continue;
            }
            /* "dup <code> /<name> put" entries up to "readonly def" or "def". */
            while (next_token(&lx, &tok, &len)) {
                /* The words before the first entry, such as the array size and the loop that fills
                   in .notdef, are neither "def" nor "dup" and fall through. In "readonly def" the
                   first word is passed over the same way. */
                if (token_is(tok, len, "def"))
                    break;
                if (!token_is(tok, len, "dup"))
                    continue;
                int code;
                if (!next_token(&lx, &tok, &len) || !token_int(tok, len, &code))
                    fail(ctx, "encoding entry");
                if (!next_token(&lx, &tok, &len) || tok[0] != '/')
                    fail(ctx, "encoding entry");
                if (code >= 0 && code < 256) {
                    /* A later entry for a code wins, as in PostScript. */
                    fz_free(ctx, (void *)f->encoding[code]);
                    /* Cleared before the copy because copy_name can throw; the cleanup would
                       otherwise free the old name a second time. */
                    f->encoding[code] = NULL;
                    f->encoding[code] = copy_name(ctx, tok + 1, len - 1);
                }
            }
        }
    }
    /* Also reached when no numeric FontType was found, since font_type starts at -1. */
    if (font_type != 1)
        fail(ctx, "not a Type 1 program");
}

/* The binary string after "<n> RD " (or "-|"), checked against the data. */
static int read_binary(lexer *lx, int n, t1_string *out)
{
    /* Expects the cursor right after the RD word. The result borrows the bytes without copying,
       and n may be 0, which gives an empty string with a non-NULL pointer. */
    if (n < 0 || lx->p >= lx->end)
        return 0;
    lx->p++; /* the one space after RD */
    /* Compared with what is left before the cursor moves, so a length larger than the data cannot
       carry it past the end. */
    if ((size_t)(lx->end - lx->p) < (size_t)n)
        return 0;
    out->data = lx->p;
    out->len = (size_t)n;
    lx->p += n;
    return 1;
}

/* Fonts define the procedure that reads the bytes under one of these two names; an entry using
   another name fails the parse. */
static int is_rd(const unsigned char *tok, size_t len)
{
    return token_is(tok, len, "RD") || token_is(tok, len, "-|");
}

/* Serves the stem snap arrays as well. An empty array is fine and gives a count of 0, while one
   longer than cap fails the font. */
static void read_blues(fz_context *ctx, lexer *lx, double *out, int *count, int cap)
{
    int n = read_numbers(lx, out, cap);
    if (n < 0)
        fail(ctx, "private array");
    *count = n;
}

/* Takes a bare number or the first element of an array, so both "50" and "[50 60]" give 50. An
   empty array fails, because its closing bracket is not a number. */
static void read_value(fz_context *ctx, lexer *lx, double *out, int *has)
{
    const unsigned char *tok;
    size_t len;
    if (!next_token(lx, &tok, &len))
        fail(ctx, "private value");
    if (token_is(tok, len, "[") || token_is(tok, len, "{")) {
        if (!next_token(lx, &tok, &len) || !token_number(tok, len, out))
            fail(ctx, "private value");
        while (next_token(lx, &tok, &len) && !token_is(tok, len, "]") && !token_is(tok, len, "}"))
            ;
    } else if (!token_number(tok, len, out)) {
        fail(ctx, "private value");
    }
    *has = 1;
}

/* Works in two phases: keys of the private dictionary until /CharStrings, then glyph entries until
   "end". Whatever follows that "end" is not read. */
static void parse_private(fz_context *ctx, t1_font *f)
{
    lexer lx = {f->private_data, f->private_data + f->private_len};
    const unsigned char *tok;
    size_t len;
    /* The value that holds when the font has no /lenIV. Charstrings are decrypted only when run,
       so where the entry stands relative to /Subrs does not matter. */
    f->len_iv = 4;
    int in_charstrings = 0;
    while (next_token(&lx, &tok, &len)) {
        if (in_charstrings) {
            if (token_is(tok, len, "end"))
                break;
            /* Passes over the dictionary's size, "dict dup begin" and the word that stores each
               glyph. */
            if (tok[0] != '/')
                continue;
            const unsigned char *name = tok + 1;
            size_t name_len = len - 1;
            int n;
            t1_string s;
            /* The bytes are skipped by their stated length, not scanned, since binary data may
               contain anything that looks like a token. */
            if (!next_token(&lx, &tok, &len) || !token_int(tok, len, &n) || !next_token(&lx, &tok, &len)
                || !is_rd(tok, len) || !read_binary(&lx, n, &s))
                fail(ctx, "glyph program");
            if (f->glyph_count == MAX_GLYPHS)
                fail(ctx, "too many glyphs");
            /* The count goes up only after the copy succeeded, so the cleanup does not meet a slot
               without a name. */
            f->glyph_names[f->glyph_count] = copy_name(ctx, name, name_len);
            f->glyphs[f->glyph_count++] = s;
            continue;
        }
        if (token_is(tok, len, "/lenIV")) {
            if (!next_token(&lx, &tok, &len) || !token_int(tok, len, &f->len_iv))
                fail(ctx, "lenIV");
        } else if (token_is(tok, len, "/Subrs")) {
            int count;
            if (!next_token(&lx, &tok, &len) || !token_int(tok, len, &count) || count < 0 || count > MAX_SUBRS)
                fail(ctx, "subroutines");
            f->subr_count = count;
            /* "dup <i> <n> RD <bytes> NP" until the array is put away. */
            for (;;) {
                /* Remembered so that a token that does not belong to the array can be handed back
                   to the outer loop, for instance a /CharStrings that follows at once. */
                const unsigned char *save = lx.p;
                if (!next_token(&lx, &tok, &len))
                    break;
                if (!token_is(tok, len, "dup")) {
                    if (token_is(tok, len, "array"))
                        continue;
                    if (token_is(tok, len, "ND") || token_is(tok, len, "|-") || token_is(tok, len, "def")
                        || token_is(tok, len, "readonly") || token_is(tok, len, "noaccess"))
                        break;
                    lx.p = save;
                    break;
                }
                int index, n;
                t1_string s;
                if (!next_token(&lx, &tok, &len) || !token_int(tok, len, &index) || !next_token(&lx, &tok, &len)
                    || !token_int(tok, len, &n) || !next_token(&lx, &tok, &len) || !is_rd(tok, len)
                    || !read_binary(&lx, n, &s))
                    fail(ctx, "subroutine");
                /* An index outside the declared size is dropped, but its bytes have been stepped
                   over, so reading goes on at the right place. */
                if (index >= 0 && index < count)
                    f->subrs[index] = s;
                /* "NP", "|" or "noaccess put" */
                for (int k = 0; k < 3 && next_token(&lx, &tok, &len); k++)
                    if (token_is(tok, len, "NP") || token_is(tok, len, "|") || token_is(tok, len, "put"))
                        break;
            }
        } else if (token_is(tok, len, "/CharStrings")) {
            in_charstrings = 1;
        } else if (token_is(tok, len, "/BlueValues")) {
            read_blues(ctx, &lx, f->blues[0], &f->blue_count[0], MAX_BLUES);
        } else if (token_is(tok, len, "/OtherBlues")) {
            read_blues(ctx, &lx, f->blues[1], &f->blue_count[1], MAX_BLUES);
        } else if (token_is(tok, len, "/FamilyBlues")) {
            read_blues(ctx, &lx, f->blues[2], &f->blue_count[2], MAX_BLUES);
        } else if (token_is(tok, len, "/FamilyOtherBlues")) {
            read_blues(ctx, &lx, f->blues[3], &f->blue_count[3], MAX_BLUES);
        } else if (token_is(tok, len, "/StemSnapH")) {
            read_blues(ctx, &lx, f->snap[0], &f->snap_count[0], 12);
        } else if (token_is(tok, len, "/StemSnapV")) {
            read_blues(ctx, &lx, f->snap[1], &f->snap_count[1], 12);
        } else if (token_is(tok, len, "/StdHW")) {
            read_value(ctx, &lx, &f->std_hw, &f->has_std_hw);
        } else if (token_is(tok, len, "/StdVW")) {
            read_value(ctx, &lx, &f->std_vw, &f->has_std_vw);
        } else if (token_is(tok, len, "/BlueScale")) {
            read_value(ctx, &lx, &f->blue_scale, &f->has_blue_scale);
        } else if (token_is(tok, len, "/BlueShift")) {
            read_value(ctx, &lx, &f->blue_shift, &f->has_blue_shift);
        } else if (token_is(tok, len, "/BlueFuzz")) {
            read_value(ctx, &lx, &f->blue_fuzz, &f->has_blue_fuzz);
        } else if (token_is(tok, len, "/ExpansionFactor")) {
            read_value(ctx, &lx, &f->expansion, &f->has_expansion);
        } else if (token_is(tok, len, "/LanguageGroup")) {
            if (!next_token(&lx, &tok, &len) || !token_int(tok, len, &f->language_group))
                fail(ctx, "language group");
        } else if (token_is(tok, len, "/ForceBold")) {
            if (next_token(&lx, &tok, &len))
                f->force_bold = token_is(tok, len, "true");
        } else if (token_is(tok, len, "/WeightVector") || token_is(tok, len, "/NDV") || token_is(tok, len, "/CDV")) {
            fail(ctx, "multiple master font");
        }
    }
    /* Also catches a font without /CharStrings, or one whose private part decrypted to nonsense. */
    if (f->glyph_count == 0)
        fail(ctx, "no glyphs");
}

/* Splits the program into cleartext and decrypted private part. */
static void parse_program(fz_context *ctx, t1_font *f, const unsigned char *data, size_t len)
{
    const unsigned char *end = data + len;
    /* The first occurrence in the bytes splits the program; the cleartext parser sees only what
       lies before it. */
    const unsigned char *eexec = find(data, end, "eexec");
    if (!eexec)
        fail(ctx, "no eexec section");
    parse_cleartext(ctx, f, data, eexec);
    const unsigned char *p = eexec + 5;
    while (p < end && is_space(*p))
        p++;
    if (end - p < 4)
        fail(ctx, "short eexec section");
    /* The binary form must have a byte that is no hex digit among its first four, so four hex
       digits mean the section is written as text. */
    int hex = 1;
    for (int i = 0; i < 4; i++)
        if (hex_value(p[i]) < 0)
            hex = 0;
    unsigned char *binary = NULL;
    size_t binary_len = 0;
    if (hex) {
        binary = fz_malloc(ctx, (size_t)(end - p) / 2 + 1);
        int high = -1;
        /* White space between digits is ignored and any other byte ends the section. A digit left
           without its partner is dropped. */
        for (; p < end; p++) {
            int v = hex_value(*p);
            if (v < 0) {
                if (is_space(*p))
                    continue;
                break;
            }
            if (high < 0) {
                high = v;
            } else {
                binary[binary_len++] = (unsigned char)(high << 4 | v);
                high = -1;
            }
        }
        /* The four filler bytes at the start are dropped after decryption. Trailing zeros after
           the section get decrypted along with it, and parse_private normally stops before them. */
        f->private_data = decrypt(ctx, binary, binary_len, 55665, 4, &f->private_len);
        fz_free(ctx, binary);
    } else {
        f->private_data = decrypt(ctx, p, (size_t)(end - p), 55665, 4, &f->private_len);
    }
    parse_private(ctx, f);
}

/* ---- Type 2 output ---- */

typedef struct out_bytes {
    /* A growing byte buffer; all zero is a valid empty one. Setting n back to 0 reuses the memory,
       and d is freed by whoever declared the struct. */
    unsigned char *d;
    size_t n, cap;
} out_bytes;

/* Doubles from 256 bytes. The pointer is replaced only once the reallocation succeeded, so after a
   throw d still names memory the cleanup can free. */
static void put(fz_context *ctx, out_bytes *o, unsigned char c)
{
    if (o->n == o->cap) {
        size_t cap = o->cap ? o->cap * 2 : 256;
        o->d = fz_realloc(ctx, o->d, cap);
        o->cap = cap;
    }
    o->d[o->n++] = c;
}

static void put_all(fz_context *ctx, out_bytes *o, const unsigned char *d, size_t n)
{
    for (size_t i = 0; i < n; i++)
        put(ctx, o, d[i]);
}

/* Most significant byte first; bits above the requested width are dropped. */
static void put_be(fz_context *ctx, out_bytes *o, unsigned int v, int bytes)
{
    for (int i = bytes - 1; i >= 0; i--)
        put(ctx, o, (unsigned char)(v >> (8 * i)));
}

/* A charstring operand: integers as short as they go, others 16.16. */
static void put_cs_number(fz_context *ctx, out_bytes *o, double v)
{
    /* Example: 500 lies in the two-byte range, 500 - 108 = 392, so the bytes are 392 / 256 + 247 =
       248 and 136. For -500 the same 392 gives 252 and 136. */
    double r = floor(v + 0.5);
    /* The tolerance lets a value that division left a hair off an integer still take the short
       form. */
    if (fabs(v - r) < 1e-6 && r >= -32768 && r <= 32767) {
        int i = (int)r;
        if (i >= -107 && i <= 107) {
            put(ctx, o, (unsigned char)(i + 139));
        } else if (i >= 108 && i <= 1131) {
            i -= 108;
            put(ctx, o, (unsigned char)((i >> 8) + 247));
            put(ctx, o, (unsigned char)(i & 255));
        } else if (i >= -1131 && i <= -108) {
            i = -i - 108;
            put(ctx, o, (unsigned char)((i >> 8) + 251));
            put(ctx, o, (unsigned char)(i & 255));
        } else {
            put(ctx, o, 28);
            put_be(ctx, o, (unsigned int)(i & 0xffff), 2);
        }
        return;
    }
    /* Example: 0.5 becomes 32768, written as 255 0 0 128 0. */
    long fixed = lround(v * 65536.0);
    put(ctx, o, 255);
    put_be(ctx, o, (unsigned int)fixed, 4);
}

/* A DICT operand; force5 writes a 32-bit integer (for offsets). */
static void put_dict_int(fz_context *ctx, out_bytes *o, int v, int force5)
{
    /* The fixed five-byte form keeps the top DICT the same size whatever the offsets are. Operator
       byte 29 means an integer only in a DICT; in a charstring it is a subroutine call, so this
       must not be used there. */
    if (force5) {
        put(ctx, o, 29);
        put_be(ctx, o, (unsigned int)v, 4);
    } else if (v >= -107 && v <= 107) {
        put(ctx, o, (unsigned char)(v + 139));
    } else if (v >= 108 && v <= 1131) {
        v -= 108;
        put(ctx, o, (unsigned char)((v >> 8) + 247));
        put(ctx, o, (unsigned char)(v & 255));
    } else if (v >= -1131 && v <= -108) {
        v = -v - 108;
        put(ctx, o, (unsigned char)((v >> 8) + 251));
        put(ctx, o, (unsigned char)(v & 255));
    } else if (v >= -32768 && v <= 32767) {
        put(ctx, o, 28);
        put_be(ctx, o, (unsigned int)(v & 0xffff), 2);
    } else {
        put(ctx, o, 29);
        put_be(ctx, o, (unsigned int)v, 4);
    }
}

static void put_dict_number(fz_context *ctx, out_bytes *o, double v)
{
    /* The limit keeps the cast within a 32-bit int; anything larger is written as a real number. */
    if (v == floor(v) && fabs(v) < 2e9) {
        put_dict_int(ctx, o, (int)v, 0);
        return;
    }
    char text[40];
    /* A locale may write a comma for the point; it is read as one below. */
    snprintf(text, sizeof(text), "%.12g", v);
    /* A real is packed as two digits a byte. Example: 0.001 prints as "0.001", gives the nibbles 0
       a 0 0 1 and the end mark f, and goes out as 30 0a 00 1f. */
    unsigned char nibbles[48];
    int n = 0;
    for (const char *s = text; *s && n < 44; s++) {
        if (*s >= '0' && *s <= '9')
            nibbles[n++] = (unsigned char)(*s - '0');
        else if (*s == '.' || *s == ',')
            nibbles[n++] = 0xa;
        else if (*s == '-')
            nibbles[n++] = 0xe;
        else if (*s == 'e' || *s == 'E') {
            /* One nibble stands for the E and its minus sign together, so the sign is stepped over
               here; left in, it would be written again as a separate minus. */
            if (s[1] == '-') {
                nibbles[n++] = 0xc;
                s++;
            } else {
                nibbles[n++] = 0xb;
                if (s[1] == '+')
                    s++;
            }
        }
    }
    /* The end mark f is required, and a second one fills the last byte when the count is odd. The
       loop's limit of 44 leaves room for both. */
    nibbles[n++] = 0xf;
    if (n & 1)
        nibbles[n++] = 0xf;
    put(ctx, o, 30);
    for (int i = 0; i < n; i += 2)
        put(ctx, o, (unsigned char)(nibbles[i] << 4 | nibbles[i + 1]));
}

/* Two-byte operators are numbered 1200 plus their second byte throughout, also when run reads
   them: 1207 is written as 12 7. */
static void put_op(fz_context *ctx, out_bytes *o, int op)
{
    if (op >= 1200) {
        put(ctx, o, 12);
        put(ctx, o, (unsigned char)(op - 1200));
    } else {
        put(ctx, o, (unsigned char)op);
    }
}

/* ---- charstring conversion ---- */

typedef struct stem {
    /* A hint in glyph coordinates, with side bearing and accent offset already added. The width
       may be negative, in which case the stem reaches down or left from pos. */
    int vertical;
    double pos, width;
} stem;

/* One glyph's result before it is encoded. convert resets the counts for each glyph and keeps the
   buffers, so sets and arrays hold stale data beyond their counts. */
typedef struct glyph_out {
    /* path operations, each with the hint set active when it was drawn */
    out_bytes path;
    int *op_set;       /* per path operation: its hint set */
    size_t *op_at;     /* per path operation: where it starts in path */
    int op_count, op_cap;
    /* Type 1 swaps its hints as it draws. Each swap opens a new set here, and emit_glyph later
       turns the sets into masks over one common list. */
    stem sets[MAX_SETS][MAX_STEMS];
    int set_size[MAX_SETS];
    int set_count;
    int too_many; /* hints dropped: more than the format holds */
} glyph_out;

/* The state of one glyph, zeroed before it starts. Nested subroutine calls and both parts of an
   accented glyph share it, so operands, current point and hint sets carry over between them. */
typedef struct interp {
    fz_context *ctx;
    const t1_font *f;
    glyph_out *g;
    double stack[MAX_STACK];
    int sp;
    /* Results that a callothersubr leaves behind, fetched one at a time by the pop operator. */
    double ps[MAX_PS];
    int psp;
    double x, y;   /* current point */
    double ox, oy; /* origin of the glyph being drawn (seac accent) */
    /* Where the output stands, which lags behind x and y after a move. Deltas are measured from
       here, so the two must be equal before a line or curve is written. */
    double ex, ey; /* last point written */
    /* Type 1 stem positions count from the side bearing point, so these are added to each one. */
    double sbx, sby;
    double width;
    int have_width;
    int open;      /* a contour is open in the output */
    int flex;      /* collecting flex points */
    double flex_x[8], flex_y[8];
    double flex_sx, flex_sy;
    int flex_n;
    /* Set by endchar or seac; it stops the running charstring and the ones that called it. */
    int done;
    int depth;
    int seac_depth;
} interp;

/* Must run before an operation's bytes are written: it records where they start, and the next
   operation's start marks where they end. Without any hint set it records set 0. */
static void begin_op(interp *in)
{
    glyph_out *g = in->g;
    if (g->op_count == g->op_cap) {
        int cap = g->op_cap ? g->op_cap * 2 : 64;
        g->op_set = fz_realloc_array(in->ctx, g->op_set, cap, int);
        g->op_at = fz_realloc_array(in->ctx, g->op_at, cap, size_t);
        /* Raised only after both arrays have grown, so if the second reallocation throws, the old
           capacity still holds for both. */
        g->op_cap = cap;
    }
    g->op_set[g->op_count] = g->set_count ? g->set_count - 1 : 0;
    g->op_at[g->op_count] = g->path.n;
    g->op_count++;
}

/* Several moves in a row end up as one here, because the delta runs from the last point written to
   the current one. */
static void move_to_current(interp *in)
{
    begin_op(in);
    put_cs_number(in->ctx, &in->g->path, in->x - in->ex);
    put_cs_number(in->ctx, &in->g->path, in->y - in->ey);
    put_op(in->ctx, &in->g->path, 21);
    in->ex = in->x;
    in->ey = in->y;
    in->open = 1;
}

/* Before a line or curve: the contour it belongs to must have started at
 * the point the Type 1 program left. */
static void ensure_open(interp *in)
{
    /* Example: hsbw puts the point at 50 0 and a line follows without a move. No contour is open
       yet, so a move of 50 0 is written first. The exact comparison works because drawing sets
       both points from the same value. */
    if (!in->open || in->ex != in->x || in->ey != in->y)
        move_to_current(in);
}

/* Takes absolute coordinates and leaves both points at the end, so the next segment follows on
   without a move. */
static void line_to(interp *in, double nx, double ny)
{
    ensure_open(in);
    begin_op(in);
    put_cs_number(in->ctx, &in->g->path, nx - in->ex);
    put_cs_number(in->ctx, &in->g->path, ny - in->ey);
    put_op(in->ctx, &in->g->path, 5);
    in->x = in->ex = nx;
    in->y = in->ey = ny;
}

/* All three points are absolute. Each is written relative to the one before it, as rrcurveto
   expects. */
static void curve_to(interp *in, double x1, double y1, double x2, double y2, double x3, double y3)
{
    ensure_open(in);
    begin_op(in);
    out_bytes *o = &in->g->path;
    put_cs_number(in->ctx, o, x1 - in->ex);
    put_cs_number(in->ctx, o, y1 - in->ey);
    put_cs_number(in->ctx, o, x2 - x1);
    put_cs_number(in->ctx, o, y2 - y1);
    put_cs_number(in->ctx, o, x3 - x2);
    put_cs_number(in->ctx, o, y3 - y2);
    put_op(in->ctx, o, 8);
    in->x = in->ex = x3;
    in->y = in->ey = y3;
}

/* When the sets run out the glyph is only marked. Later stems then go to the last set, which does
   no harm to the result since emit_glyph drops the hints of a marked glyph. */
static void new_hint_set(interp *in)
{
    glyph_out *g = in->g;
    if (g->set_count == MAX_SETS) {
        g->too_many = 1;
        return;
    }
    g->set_size[g->set_count++] = 0;
}

static void add_stem(interp *in, int vertical, double pos, double width)
{
    glyph_out *g = in->g;
    /* Most glyphs never ask for hint replacement, so the first stem opens the first set. */
    if (g->set_count == 0)
        new_hint_set(in);
    int s = g->set_count - 1;
    if (g->set_size[s] == MAX_STEMS) {
        g->too_many = 1;
        return;
    }
    stem *st = &g->sets[s][g->set_size[s]++];
    st->vertical = vertical;
    st->pos = pos;
    st->width = width;
}

/* Returns an index in file order, not a glyph id. The first of two equal names wins, and NULL,
   which the standard table has for unused codes, finds nothing. */
static int glyph_by_name(const t1_font *f, const char *name)
{
    if (!name)
        return -1;
    for (int i = 0; i < f->glyph_count; i++)
        if (strcmp(f->glyph_names[i], name) == 0)
            return i;
    return -1;
}

static void run(interp *in, const t1_string *program);

/* Draws one part of an accented glyph with its origin at ox, oy. It empties the operand stack, so
   the caller must have its own operands out of it already. The done flag is cleared on both sides
   because each part ends with its own endchar. */
static void run_glyph(interp *in, int index, double ox, double oy)
{
    if (index < 0)
        fail(in->ctx, "seac part missing");
    in->ox = ox;
    in->oy = oy;
    in->sp = 0;
    in->done = 0;
    run(in, &in->f->glyphs[index]);
    in->done = 0;
}

static void seac(interp *in, double asb, double adx, double ady, int bchar, int achar)
{
    /* A part may not itself be composite, which also rules out a glyph that refers to itself
       without end. */
    if (in->seac_depth > 0 || bchar < 0 || bchar > 255 || achar < 0 || achar > 255)
        fail(in->ctx, "seac");
    const char *standard[256];
    pdf_load_encoding(standard, "StandardEncoding");
    int base = glyph_by_name(in->f, standard[bchar]);
    int accent = glyph_by_name(in->f, standard[achar]);
    in->seac_depth++;
    /* The base at the origin; the composite's width is the base's, as
     * FreeType draws it. */
    run_glyph(in, base, 0, 0);
    double width = in->width;
    /* Keeps the accent's stems apart from the base's, so that each part is drawn under its own
       hints. */
    new_hint_set(in);
    /* The accent's own hsbw adds its side bearing again, so it is taken off here. With asb 30 and
       adx 200 the origin is 170, and an accent with side bearing 30 starts at 200. */
    run_glyph(in, accent, adx - asb, ady);
    /* The accent's hsbw has overwritten the width by now. */
    in->width = width;
    in->seac_depth--;
    in->done = 1;
}

static double pop_arg(interp *in)
{
    if (in->sp <= 0)
        fail(in->ctx, "stack underflow");
    return in->stack[--in->sp];
}

static void push(interp *in, double v)
{
    if (in->sp == MAX_STACK)
        fail(in->ctx, "stack overflow");
    in->stack[in->sp++] = v;
}

static void flex_end(interp *in)
{
    if (in->flex_n != 7)
        fail(in->ctx, "flex points");
    /* Point 0 is the reference point; the two curves start where the flex
     * started. */
    in->flex = 0;
    /* The moves that gave the flex points have shifted x and y. Putting them back to the start
       makes curve_to carry on from there; otherwise it would write a move and break the contour. */
    in->x = in->flex_sx;
    in->y = in->flex_sy;
    const double *px = in->flex_x, *py = in->flex_y;
    curve_to(in, px[1], py[1], px[2], py[2], px[3], py[3]);
    curve_to(in, px[4], py[4], px[5], py[5], px[6], py[6]);
}

static void other_subr(interp *in, int number, int argc)
{
    if (argc < 0 || argc > in->sp)
        fail(in->ctx, "othersubr arguments");
    double args[MAX_STACK];
    /* Popped from the top, so args[0] is the deepest operand and the array reads in the order the
       font pushed them. */
    for (int i = argc - 1; i >= 0; i--)
        args[i] = pop_arg(in);
    switch (number) {
    case 0: /* flex end: fd x y */
        if (argc != 3)
            fail(in->ctx, "flex end");
        flex_end(in);
        in->psp = 0;
        /* y goes in first so that the font's two pops bring back x and then y, the order
           setcurrentpoint takes. */
        in->ps[in->psp++] = args[2];
        in->ps[in->psp++] = args[1];
        break;
    case 1: /* flex start */
        /* From here until the flex ends, moves only shift the current point and do not end the
           contour. */
        in->flex = 1;
        in->flex_n = 0;
        in->flex_sx = in->x;
        in->flex_sy = in->y;
        break;
    case 2: /* flex point: where the moves before it led */
        if (!in->flex || in->flex_n == 7)
            fail(in->ctx, "flex points");
        in->flex_x[in->flex_n] = in->x;
        in->flex_y[in->flex_n] = in->y;
        in->flex_n++;
        break;
    case 3: /* hint replacement: the subroutine number comes back through pop */
        if (argc != 1)
            fail(in->ctx, "hint replacement");
        /* Stems from here on go into the new set. Example: with argument 4, the pop that follows
           pushes 4 and callsubr runs subroutine 4, which declares them. */
        new_hint_set(in);
        in->psp = 0;
        in->ps[in->psp++] = args[0];
        break;
    case 12:
    case 13: /* counter control: a hinting refinement the output does without */
        in->psp = 0;
        break;
    default:
        fail(in->ctx, "unknown othersubr");
    }
}

/* Writes nothing. The move reaches the output only if something is drawn from the new point, so a
   trailing move leaves no trace. */
static void move_by(interp *in, double dx, double dy)
{
    in->x += dx;
    in->y += dy;
    if (in->flex)
        return;
    in->open = 0; /* the next line or curve starts a contour here */
}

/* Interprets one charstring and calls itself for subroutines, whose effect is thereby written
   inline; the output needs no subroutines. It works on a decrypted copy that is freed on every way
   out. */
static void run(interp *in, const t1_string *program)
{
    fz_context *ctx = in->ctx;
    if (++in->depth > MAX_CALLS)
        fail(ctx, "subroutines nest too deep");
    size_t n = 0;
    unsigned char *code = decrypt(ctx, program->data, program->len, 4330, in->f->len_iv, &n);
    /* With unencrypted charstrings the buffer decrypt returned has the right size but the wrong
       contents, so the raw bytes replace them. */
    if (in->f->len_iv < 0) {
        memcpy(code, program->data, program->len);
        n = program->len;
    }
    fz_try(ctx) {
        size_t i = 0;
        while (i < n && !in->done) {
            int v = code[i++];
            if (v >= 32) {
                double num;
                if (v <= 246) {
                    num = v - 139;
                } else if (v <= 250) {
                    if (i >= n)
                        fail(ctx, "truncated number");
                    /* The reverse of put_cs_number: 248 136 gives 1 * 256 + 136 + 108 = 500. */
                    num = (v - 247) * 256 + code[i++] + 108;
                } else if (v <= 254) {
                    if (i >= n)
                        fail(ctx, "truncated number");
                    num = -(v - 251) * 256 - code[i++] - 108;
                } else {
                    if (i + 4 > n)
                        fail(ctx, "truncated number");
                    /* In Type 1 this form is a whole 32-bit integer, not the 16.16 fraction it is
                       in Type 2. Fonts get fractions by following it with div. */
                    int32_t w = (int32_t)((uint32_t)code[i] << 24 | (uint32_t)code[i + 1] << 16
                        | (uint32_t)code[i + 2] << 8 | code[i + 3]);
                    i += 4;
                    num = w;
                }
                push(in, num);
                continue;
            }
            if (v == 12) {
                if (i >= n)
                    fail(ctx, "truncated operator");
                v = 1200 + code[i++];
            }
            /* Most operators read their operands from the bottom of the stack and then clear it,
               so surplus operands are ignored. The arithmetic and call operators pop from the top
               instead. */
            double *a = in->stack;
            int argc = in->sp;
#define NEED(k) do { if (argc < (k)) fail(ctx, "too few operands"); } while (0)
            switch (v) {
            case 1: /* hstem */
                NEED(2);
                /* With sby 0 and no accent offset the position stays as given. For an accent, oy
                   moves the hint along with the outline. */
                add_stem(in, 0, a[0] + in->sby + in->oy, a[1]);
                in->sp = 0;
                break;
            case 3: /* vstem */
                NEED(2);
                add_stem(in, 1, a[0] + in->sbx + in->ox, a[1]);
                in->sp = 0;
                break;
            case 1202: /* hstem3 */
                NEED(6);
                for (int k = 0; k < 6; k += 2)
                    add_stem(in, 0, a[k] + in->sby + in->oy, a[k + 1]);
                in->sp = 0;
                break;
            case 1201: /* vstem3 */
                NEED(6);
                for (int k = 0; k < 6; k += 2)
                    add_stem(in, 1, a[k] + in->sbx + in->ox, a[k + 1]);
                in->sp = 0;
                break;
            case 4: /* vmoveto */
                NEED(1);
                move_by(in, 0, a[0]);
                in->sp = 0;
                break;
            case 21: /* rmoveto */
                NEED(2);
                move_by(in, a[0], a[1]);
                in->sp = 0;
                break;
            case 22: /* hmoveto */
                NEED(1);
                move_by(in, a[0], 0);
                in->sp = 0;
                break;
            case 5: /* rlineto */
                NEED(2);
                line_to(in, in->x + a[0], in->y + a[1]);
                in->sp = 0;
                break;
            case 6: /* hlineto */
                NEED(1);
                line_to(in, in->x + a[0], in->y);
                in->sp = 0;
                break;
            case 7: /* vlineto */
                NEED(1);
                line_to(in, in->x, in->y + a[0]);
                in->sp = 0;
                break;
            case 8: { /* rrcurveto */
                NEED(6);
                double x1 = in->x + a[0], y1 = in->y + a[1];
                double x2 = x1 + a[2], y2 = y1 + a[3];
                curve_to(in, x1, y1, x2, y2, x2 + a[4], y2 + a[5]);
                in->sp = 0;
                break;
            }
            case 30: { /* vhcurveto dy1 dx2 dy2 dx3 */
                NEED(4);
                double x1 = in->x, y1 = in->y + a[0];
                double x2 = x1 + a[1], y2 = y1 + a[2];
                curve_to(in, x1, y1, x2, y2, x2 + a[3], y2);
                in->sp = 0;
                break;
            }
            case 31: { /* hvcurveto dx1 dx2 dy2 dy3 */
                NEED(4);
                double x1 = in->x + a[0], y1 = in->y;
                double x2 = x1 + a[1], y2 = y1 + a[2];
                curve_to(in, x1, y1, x2, y2, x2, y2 + a[3]);
                in->sp = 0;
                break;
            }
            case 9: /* closepath: contours close at the next move in Type 2 */
                /* Clearing the flag also makes a segment that follows without a move start a new
                   contour at the current point. */
                in->open = 0;
                in->sp = 0;
                break;
            case 10: { /* callsubr */
                NEED(1);
                int index = (int)pop_arg(in);
                if (index < 0 || index >= in->f->subr_count || !in->f->subrs[index].data)
                    fail(ctx, "missing subroutine");
                /* The stack is not cleared, since subroutines take operands from their caller and
                   leave results for it. */
                run(in, &in->f->subrs[index]);
                break;
            }
            case 11: /* return */
                /* Ends this charstring only; the caller goes on because done stays clear. Running
                   off the end has the same effect. */
                i = n;
                break;
            case 13: /* hsbw */
                NEED(2);
                /* Besides the width this sets the starting point: the side bearing counted from
                   the origin, which is not 0 for an accent. */
                in->sbx = a[0];
                in->sby = 0;
                in->width = a[1];
                in->have_width = 1;
                in->x = in->ox + a[0];
                in->y = in->oy;
                in->sp = 0;
                break;
            case 1207: /* sbw */
                NEED(4);
                /* A Type 2 charstring carries a horizontal width only, so the vertical advance
                   would be lost. */
                if (a[3] != 0)
                    fail(ctx, "vertical advance");
                in->sbx = a[0];
                in->sby = a[1];
                in->width = a[2];
                in->have_width = 1;
                in->x = in->ox + a[0];
                in->y = in->oy + a[1];
                in->sp = 0;
                break;
            case 14: /* endchar */
                in->done = 1;
                in->sp = 0;
                break;
            case 1206: /* seac */
                NEED(5);
                /* The operands are passed by value, which matters because drawing the base empties
                   the stack they lie in. */
                seac(in, a[0], a[1], a[2], (int)a[3], (int)a[4]);
                in->sp = 0;
                break;
            case 1200: /* dotsection */
                in->sp = 0;
                break;
            case 1212: { /* div */
                NEED(2);
                /* The divisor is on top, and the quotient goes back unrounded: 1001 10 div gives
                   100.1. */
                double d = pop_arg(in);
                double num = pop_arg(in);
                if (d == 0)
                    fail(ctx, "division by zero");
                push(in, num / d);
                break;
            }
            case 1216: { /* callothersubr */
                NEED(2);
                /* The top operand is the routine's number and the next one how many arguments lie
                   below it. */
                int number = (int)pop_arg(in);
                int count = (int)pop_arg(in);
                other_subr(in, number, count);
                break;
            }
            case 1217: /* pop */
                if (in->psp <= 0)
                    fail(ctx, "pop without result");
                push(in, in->ps[--in->psp]);
                break;
            case 1233: /* setcurrentpoint: the flex already ends there (FreeType,
                        * Ghostscript and Adobe ignore it as well) */
                in->sp = 0;
                break;
            default:
                /* Guessing could misread the rest of the glyph, so one unknown operator gives up
                   the whole font. */
                fail(ctx, "unknown operator");
            }
#undef NEED
        }
    }
    fz_always(ctx) {
        fz_free(ctx, code);
        in->depth--;
    }
    fz_catch(ctx)
        fz_rethrow(ctx);
}

/* ---- one glyph as a Type 2 charstring ---- */

static int stem_order(const void *a, const void *b)
{
    /* Horizontal stems first, then by position and width. Type 2 wants them declared in this
       order, and the mask bits follow it. */
    const stem *x = a, *y = b;
    if (x->vertical != y->vertical)
        return x->vertical - y->vertical;
    if (x->pos != y->pos)
        return x->pos < y->pos ? -1 : 1;
    if (x->width != y->width)
        return x->width < y->width ? -1 : 1;
    return 0;
}

/* A stem at 100 with width -20 covers 80 to 100, so its low edge is 80 and its high edge 100. */
static double stem_low(const stem *s)
{
    return s->width < 0 ? s->pos + s->width : s->pos;
}

static double stem_high(const stem *s)
{
    return s->width < 0 ? s->pos : s->pos + s->width;
}

/* Writes stems of one direction as hstem/vstem(hm) operators, at most 22
 * pairs an operator so width and pairs stay within the operand limit. */
static void put_stems(fz_context *ctx, out_bytes *o, const stem *stems, int count, int op, int *width_pending,
    double width)
{
    /* Each stem is written relative to the end of the one before: stems 0+20 and 700+30 become 0
       20 680 30. The running position carries on from one operator to the next. The glyph's width
       goes before the first operator, and only if there is a stem. */
    double prev = 0;
    for (int start = 0; start < count; start += 22) {
        if (*width_pending) {
            put_cs_number(ctx, o, width);
            *width_pending = 0;
        }
        int end = start + 22 < count ? start + 22 : count;
        for (int k = start; k < end; k++) {
            put_cs_number(ctx, o, stems[k].pos - prev);
            put_cs_number(ctx, o, stems[k].width);
            prev = stems[k].pos + stems[k].width;
        }
        put_op(ctx, o, op);
    }
}

/* Exact comparison is right here, since one side is a copy of a value from the other's list. */
static int same_stem(const stem *a, const stem *b)
{
    return a->vertical == b->vertical && a->pos == b->pos && a->width == b->width;
}

/* Appends the finished charstring in the order the format demands: width, horizontal stems,
   vertical stems, then path with masks, then endchar. Glyphs with one hint set need no masks. */
static void emit_glyph(fz_context *ctx, out_bytes *o, glyph_out *g, double width)
{
    stem all[MAX_STEMS];
    int count = 0;
    int masks = g->set_count > 1 && !g->too_many;
    if (g->too_many) {
        count = 0;
    } else if (!masks) {
        /* One set: sorted, without stems that overlap a kept one. */
        int n = g->set_count ? g->set_size[0] : 0;
        stem sorted[MAX_STEMS];
        memcpy(sorted, g->sets[0], sizeof(stem) * (size_t)n);
        qsort(sorted, (size_t)n, sizeof(stem), stem_order);
        for (int k = 0; k < n; k++) {
            /* Without masks all stems are active together and must not overlap. Touching counts as
               overlap: after a stem of 0 to 20, one of 20 to 40 is left out. */
            if (count > 0 && all[count - 1].vertical == sorted[k].vertical
                && (same_stem(&all[count - 1], &sorted[k]) || stem_low(&sorted[k]) <= stem_high(&all[count - 1])))
                continue;
            all[count++] = sorted[k];
        }
    } else {
        /* Every stem of every set once; masks pick each set's. */
        for (int s = 0; s < g->set_count && count >= 0; s++) {
            for (int k = 0; k < g->set_size[s]; k++) {
                int seen = 0;
                for (int j = 0; j < count && !seen; j++)
                    seen = same_stem(&all[j], &g->sets[s][k]);
                if (seen)
                    continue;
                /* More distinct stems than the format allows. The negative count ends both loops,
                   and the glyph is then written without hints. */
                if (count == MAX_STEMS) {
                    count = -1;
                    break;
                }
                all[count++] = g->sets[s][k];
            }
        }
        if (count < 0) {
            count = 0;
            masks = 0;
        } else {
            qsort(all, (size_t)count, sizeof(stem), stem_order);
        }
    }
    int horizontal = 0;
    while (horizontal < count && !all[horizontal].vertical)
        horizontal++;
    int width_pending = 1;
    /* Operators 18 and 23 are the variants that announce masks; 1 and 3 are the plain ones. */
    put_stems(ctx, o, all, horizontal, masks ? 18 : 1, &width_pending, width);
    put_stems(ctx, o, all + horizontal, count - horizontal, masks ? 23 : 3, &width_pending, width);
    /* Sets may have been opened without a stem being added, and a mask over no stems would have no
       bits. */
    if (masks && count == 0)
        masks = 0;
    /* Matches no set, so the first path operation is preceded by its mask. */
    int current = -1;
    for (int k = 0; k < g->op_count; k++) {
        if (masks && g->op_set[k] != current) {
            current = g->op_set[k];
            unsigned char bits[MAX_STEMS / 8] = {0};
            /* Bits run from the top of each byte in the order of the sorted list: stem 9 is bit
               0x40 of byte 1. A reader works out the mask's length from the number of declared
               stems, 2 bytes for 10, so both must come from the same count. */
            for (int j = 0; j < count; j++)
                for (int m = 0; m < g->set_size[current]; m++)
                    if (same_stem(&all[j], &g->sets[current][m]))
                        bits[j >> 3] |= (unsigned char)(0x80 >> (j & 7));
            put_op(ctx, o, 19);
            put_all(ctx, o, bits, (size_t)(count + 7) / 8);
        }
        size_t from = g->op_at[k];
        size_t to = k + 1 < g->op_count ? g->op_at[k + 1] : g->path.n;
        /* Without stems the width belongs before the first path operator, which is a move because
           ensure_open starts every contour with one. */
        if (width_pending) {
            put_cs_number(ctx, o, width);
            width_pending = 0;
        }
        put_all(ctx, o, g->path.d + from, to - from);
    }
    /* A glyph with neither stems nor path, such as a space, carries its width on endchar. */
    if (width_pending)
        put_cs_number(ctx, o, width);
    put_op(ctx, o, 14);
}

/* ---- the CFF program ---- */

typedef struct strings {
    /* Names the CFF standard list does not have, borrowed from the font. Only names of the font's
       own glyphs are added, each once, so the array cannot fill up. */
    const char *custom[MAX_GLYPHS + 1];
    int count;
} strings;

/* Adds an unknown name as a side effect. Every call must therefore come before the string INDEX is
   built, or the new number would point past its end. */
static int sid_of(strings *st, const char *name)
{
    for (int i = 0; i < ORVEL_CFF_STANDARD_STRINGS; i++)
        if (strcmp(orvel_cff_standard_strings[i], name) == 0)
            return i;
    for (int i = 0; i < st->count; i++)
        if (strcmp(st->custom[i], name) == 0)
            return ORVEL_CFF_STANDARD_STRINGS + i;
    st->custom[st->count] = name;
    return ORVEL_CFF_STANDARD_STRINGS + st->count++;
}

/* Bytes needed for the largest offset: 255 fits in one, 256 takes two. */
static int off_size(size_t last)
{
    return last < 0x100 ? 1 : last < 0x10000 ? 2 : last < 0x1000000 ? 3 : 4;
}

/* An INDEX of count items taken from one buffer and their ends. */
static void put_index(fz_context *ctx, out_bytes *o, const unsigned char *data, const size_t *ends, int count)
{
    /* The ends are running totals, and stored offsets count from 1. Items of 3 and 5 bytes have
       ends 3 and 8 and are stored as offsets 1 4 9. An empty INDEX is its count alone. */
    put_be(ctx, o, (unsigned int)count, 2);
    if (count == 0)
        return;
    size_t total = ends[count - 1];
    int size = off_size(total + 1);
    put(ctx, o, (unsigned char)size);
    put_be(ctx, o, 1, size);
    for (int i = 0; i < count; i++)
        put_be(ctx, o, (unsigned int)(ends[i] + 1), size);
    put_all(ctx, o, data, total);
}

/* Must agree byte for byte with put_index, as the layout relies on it. Two items of 8 bytes in
   total take 3 + 3 * 1 + 8 = 14. */
static size_t index_size(const size_t *ends, int count)
{
    if (count == 0)
        return 2;
    size_t total = ends[count - 1];
    return 3 + (size_t)(count + 1) * (size_t)off_size(total + 1) + total;
}

/* DICT arrays hold differences: -15 0 700 715 is written as -15 15 700 15. An empty array writes
   no operator. */
static void put_delta_array(fz_context *ctx, out_bytes *o, const double *v, int n, int op)
{
    if (n <= 0)
        return;
    double prev = 0;
    for (int i = 0; i < n; i++) {
        put_dict_number(ctx, o, v[i] - prev);
        prev = v[i];
    }
    put_op(ctx, o, op);
}

/* Writes only the entries the font had. No nominal width is given, so it is 0 and the widths in
   the charstrings are taken as they stand. */
static void build_private(fz_context *ctx, out_bytes *o, const t1_font *f)
{
    put_delta_array(ctx, o, f->blues[0], f->blue_count[0], 6);
    put_delta_array(ctx, o, f->blues[1], f->blue_count[1], 7);
    put_delta_array(ctx, o, f->blues[2], f->blue_count[2], 8);
    put_delta_array(ctx, o, f->blues[3], f->blue_count[3], 9);
    if (f->has_std_hw) {
        put_dict_number(ctx, o, f->std_hw);
        put_op(ctx, o, 10);
    }
    if (f->has_std_vw) {
        put_dict_number(ctx, o, f->std_vw);
        put_op(ctx, o, 11);
    }
    if (f->has_blue_scale) {
        put_dict_number(ctx, o, f->blue_scale);
        put_op(ctx, o, 1209);
    }
    if (f->has_blue_shift) {
        put_dict_number(ctx, o, f->blue_shift);
        put_op(ctx, o, 1210);
    }
    if (f->has_blue_fuzz) {
        put_dict_number(ctx, o, f->blue_fuzz);
        put_op(ctx, o, 1211);
    }
    put_delta_array(ctx, o, f->snap[0], f->snap_count[0], 1212);
    put_delta_array(ctx, o, f->snap[1], f->snap_count[1], 1213);
    if (f->force_bold) {
        put_dict_int(ctx, o, 1, 0);
        put_op(ctx, o, 1214);
    }
    if (f->language_group) {
        put_dict_int(ctx, o, f->language_group, 0);
        put_op(ctx, o, 1217);
    }
    if (f->has_expansion) {
        put_dict_number(ctx, o, f->expansion);
        put_op(ctx, o, 1218);
    }
}

/* Called twice, first with zero offsets to learn the size and then with the real ones. Whatever is
   added here must keep the same length in both calls, so offsets go through the fixed five-byte
   form. */
static void build_top(fz_context *ctx, out_bytes *o, const t1_font *f, int custom_encoding, size_t charset_at,
    size_t encoding_at, size_t charstrings_at, size_t private_size, size_t private_at)
{
    for (int i = 0; i < 4; i++)
        put_dict_number(ctx, o, f->bbox[i]);
    put_op(ctx, o, 5);
    static const double standard_matrix[6] = {0.001, 0, 0, 0.001, 0, 0};
    /* A font without a matrix, or with the usual one, relies on the CFF default and writes
       nothing. */
    int default_matrix = 1;
    for (int i = 0; i < 6 && f->has_matrix; i++)
        if (fabs(f->matrix[i] - standard_matrix[i]) > 1e-9)
            default_matrix = 0;
    if (!default_matrix) {
        for (int i = 0; i < 6; i++)
            put_dict_number(ctx, o, f->matrix[i]);
        put_op(ctx, o, 1207);
    }
    put_dict_int(ctx, o, (int)charset_at, 1);
    put_op(ctx, o, 15);
    if (custom_encoding) {
        put_dict_int(ctx, o, (int)encoding_at, 1);
        put_op(ctx, o, 16);
    }
    put_dict_int(ctx, o, (int)charstrings_at, 1);
    put_op(ctx, o, 17);
    put_dict_int(ctx, o, (int)private_size, 1);
    put_dict_int(ctx, o, (int)private_at, 1);
    put_op(ctx, o, 18);
}

/* The font's own encoding: glyphs 1..k that have codes as format 0, every
 * other code as a supplement naming its glyph. */
static void build_encoding(fz_context *ctx, out_bytes *o, const t1_font *f, const int *order, strings *st)
{
    /* A glyph's first code is its lowest, because codes are tried in ascending order. Encoded
       names that match no glyph are left out. */
    int n = f->glyph_count;
    int first_code[MAX_GLYPHS];
    int used[256] = {0};
    for (int gid = 0; gid < n; gid++)
        first_code[gid] = -1;
    for (int code = 0; code < 256; code++) {
        const char *name = f->encoding[code];
        if (!name || strcmp(name, ".notdef") == 0)
            continue;
        for (int gid = 1; gid < n; gid++) {
            if (strcmp(f->glyph_names[order[gid]], name) == 0) {
                if (first_code[gid] < 0)
                    first_code[gid] = code;
                break;
            }
        }
    }
    /* Format 0 lists codes for glyphs 1, 2, 3 and so on without gaps, so the run stops at the
       first glyph without one. If glyphs 1, 2 and 4 have codes, prefix is 2 and glyph 4's code
       becomes a supplement. */
    int prefix = 0;
    while (prefix + 1 < n && prefix < 255 && first_code[prefix + 1] >= 0)
        prefix++;
    for (int gid = 1; gid <= prefix; gid++)
        used[first_code[gid]] = 1;
    int sups = 0;
    for (int code = 0; code < 256; code++) {
        const char *name = f->encoding[code];
        if (!used[code] && name && strcmp(name, ".notdef") != 0 && glyph_by_name(f, name) >= 0)
            sups++;
    }
    if (sups > 255)
        fail(ctx, "encoding too large");
    /* The top bit of the format byte announces that supplements follow. */
    put(ctx, o, sups ? 0x80 : 0);
    put(ctx, o, (unsigned char)prefix);
    for (int gid = 1; gid <= prefix; gid++)
        put(ctx, o, (unsigned char)first_code[gid]);
    if (!sups)
        return;
    put(ctx, o, (unsigned char)sups);
    /* Must pick the same codes as the counting loop above, or the count written before them is
       wrong. */
    for (int code = 0; code < 256; code++) {
        const char *name = f->encoding[code];
        if (used[code] || !name || strcmp(name, ".notdef") == 0 || glyph_by_name(f, name) < 0)
            continue;
        put(ctx, o, (unsigned char)code);
        put_be(ctx, o, (unsigned int)sid_of(st, name), 2);
    }
}

/* Builds each table in its own buffer, works out the offsets and then joins them. keep is a bitmap
   by output glyph id, or NULL to keep every glyph. The caller owns the returned buffer. */
static fz_buffer *convert(fz_context *ctx, t1_font *f, glyph_out *g, const unsigned char *keep, int glyph_space)
{
    out_bytes charstrings = {0}, strings_data = {0}, charset = {0}, encoding = {0}, priv = {0}, top = {0}, out = {0};
    size_t *cs_ends = NULL, *string_ends = NULL;
    int *order = NULL;
    strings *st = NULL;
    fz_buffer *result = NULL;
    /* These are assigned inside fz_try and read after a possible throw, so MuPDF needs them marked
       to keep their values. */
    fz_var(cs_ends);
    fz_var(string_ends);
    fz_var(order);
    fz_var(st);
    fz_var(result);
    fz_try(ctx) {
        int n = f->glyph_count;
        order = fz_malloc_array(ctx, n, int);
        int notdef = -1;
        for (int i = 0; i < n; i++) {
            order[i] = i;
            if (notdef < 0 && strcmp(f->glyph_names[i], ".notdef") == 0)
                notdef = i;
        }
        if (notdef < 0)
            fail(ctx, "no .notdef");
        /* FreeType puts .notdef first by swapping it with glyph 0. */
        order[0] = notdef;
        /* If .notdef was entry 5, glyph 0 now comes from entry 5 and glyph 5 from entry 0; the
           others keep their place. The keep bitmap is read in this numbering. */
        order[notdef] = 0;

        cs_ends = fz_malloc_array(ctx, n, size_t);
        for (int gid = 0; gid < n; gid++) {
            /* Glyph 0 is kept regardless, and ids at or beyond glyph_space count as not kept.
               Glyph 10 is bit 2 of keep[1]. */
            int kept = gid == 0 || !keep || (gid < glyph_space && (keep[gid >> 3] >> (gid & 7)) & 1);
            if (kept) {
                g->path.n = 0;
                g->op_count = 0;
                g->set_count = 0;
                g->too_many = 0;
                interp in;
                memset(&in, 0, sizeof(in));
                in.ctx = ctx;
                in.f = f;
                in.g = g;
                run(&in, &f->glyphs[order[gid]]);
                /* A charstring must set its width through hsbw or sbw, and a flex that was started
                   must have ended. */
                if (!in.have_width || in.flex)
                    fail(ctx, "glyph without width");
                emit_glyph(ctx, &charstrings, g, in.width);
            } else {
                /* A dropped glyph keeps its slot as a bare endchar, so glyph ids, charset and
                   encoding stay as they were. */
                put_op(ctx, &charstrings, 14);
            }
            cs_ends[gid] = charstrings.n;
        }

        st = fz_malloc_struct(ctx, strings);
        put(ctx, &charset, 0);
        /* Format 0 lists a name for each glyph but the first, which is .notdef by definition. */
        for (int gid = 1; gid < n; gid++)
            put_be(ctx, &charset, (unsigned int)sid_of(st, f->glyph_names[order[gid]]), 2);
        int custom_encoding = !f->standard_encoding;
        if (custom_encoding)
            build_encoding(ctx, &encoding, f, order, st);
        /* The charset and encoding are finished at this point, so the list of extra names is
           complete. */
        string_ends = fz_malloc_array(ctx, st->count ? st->count : 1, size_t);
        for (int i = 0; i < st->count; i++) {
            put_all(ctx, &strings_data, (const unsigned char *)st->custom[i], strlen(st->custom[i]));
            string_ends[i] = strings_data.n;
        }
        build_private(ctx, &priv, f);

        const char *font_name = f->name[0] ? f->name : "Font";
        size_t name_end = strlen(font_name);
        /* The top DICT's size does not depend on the offsets it holds. */
        build_top(ctx, &top, f, custom_encoding, 0, 0, 0, 0, 0);
        size_t top_end = top.n;
        /* Four header bytes, the name, top DICT and string INDEXes, and two bytes for the empty
           global subroutine INDEX. */
        size_t at = 4 + index_size(&name_end, 1) + index_size(&top_end, 1) + index_size(string_ends, st->count) + 2;
        size_t charset_at = at;
        size_t encoding_at = charset_at + charset.n;
        size_t charstrings_at = encoding_at + encoding.n;
        size_t private_at = charstrings_at + index_size(cs_ends, n);
        top.n = 0;
        build_top(ctx, &top, f, custom_encoding, charset_at, encoding_at, charstrings_at, priv.n, private_at);

        const unsigned char header[4] = {1, 0, 4, 4};
        put_all(ctx, &out, header, 4);
        put_index(ctx, &out, (const unsigned char *)font_name, &name_end, 1);
        put_index(ctx, &out, top.d, &top_end, 1);
        put_index(ctx, &out, strings_data.d, string_ends, st->count);
        put_be(ctx, &out, 0, 2); /* no global subroutines */
        /* Guards against index_size and put_index drifting apart, which would leave every offset
           in the top DICT pointing at the wrong place. */
        if (out.n != charset_at)
            fail(ctx, "layout");
        /* Same order as the offsets worked out above: charset, encoding, charstrings, private. */
        put_all(ctx, &out, charset.d, charset.n);
        put_all(ctx, &out, encoding.d, encoding.n);
        put_index(ctx, &out, charstrings.d, cs_ends, n);
        put_all(ctx, &out, priv.d, priv.n);
        result = fz_new_buffer_from_copied_data(ctx, out.d, out.n);
    }
    fz_always(ctx) {
        fz_free(ctx, charstrings.d);
        fz_free(ctx, strings_data.d);
        fz_free(ctx, charset.d);
        fz_free(ctx, encoding.d);
        fz_free(ctx, priv.d);
        fz_free(ctx, top.d);
        fz_free(ctx, out.d);
        fz_free(ctx, cs_ends);
        fz_free(ctx, string_ends);
        fz_free(ctx, order);
        fz_free(ctx, st);
    }
    fz_catch(ctx)
        fz_rethrow(ctx);
    return result;
}

static const unsigned char *unwrap_pfb(fz_context *ctx, const unsigned char *data, size_t len, size_t *out_len,
    unsigned char **owned)
{
    *owned = NULL;
    *out_len = len;
    /* Data without the PFB marker is returned as it is, with owned left NULL, so the caller can
       free owned in both cases. */
    if (len < 6 || data[0] != 0x80)
        return data;
    /* Segments of a PFB file: 0x80, type, 32-bit little-endian length. */
    unsigned char *joined = fz_malloc(ctx, len);
    size_t n = 0, at = 0;
    /* Types 1 and 2 are text and binary; the end marker or anything else stops the loop. The
       joined data is smaller than the input, since each header is dropped. */
    while (at + 6 <= len && data[at] == 0x80 && (data[at + 1] == 1 || data[at + 1] == 2)) {
        size_t seg = (size_t)data[at + 2] | (size_t)data[at + 3] << 8 | (size_t)data[at + 4] << 16
            | (size_t)data[at + 5] << 24;
        at += 6;
        /* A segment that claims more than is left is cut to what there is, so a truncated file
           still yields its beginning. */
        if (seg > len - at)
            seg = len - at;
        memcpy(joined + n, data + at, seg);
        n += seg;
        at += seg;
    }
    *owned = joined;
    *out_len = n;
    return joined;
}

/* Returns a new buffer the caller owns, or NULL when the font cannot be converted; running out of
   memory is thrown instead. The input is only read. See convert for the meaning of keep. */
fz_buffer *orvel_type1_to_cff(fz_context *ctx, const unsigned char *data, size_t len, const unsigned char *keep,
    int glyph_space)
{
    t1_font *f = NULL;
    glyph_out *g = NULL;
    unsigned char *owned = NULL;
    fz_buffer *result = NULL;
    fz_var(f);
    fz_var(g);
    fz_var(owned);
    fz_var(result);
    fz_try(ctx) {
        size_t program_len = 0;
        const unsigned char *program = unwrap_pfb(ctx, data, len, &program_len, &owned);
        /* Both come zeroed, which the parsers and the cleanup below count on even when parsing
           stops halfway. */
        f = fz_malloc_struct(ctx, t1_font);
        g = fz_malloc_struct(ctx, glyph_out);
        parse_program(ctx, f, program, program_len);
        result = convert(ctx, f, g, keep, glyph_space);
    }
    fz_always(ctx) {
        if (f) {
            for (int i = 0; i < 256; i++)
                fz_free(ctx, (void *)f->encoding[i]);
            for (int i = 0; i < f->glyph_count; i++)
                fz_free(ctx, f->glyph_names[i]);
            /* Freed only now because the glyph and subroutine strings point into it during the
               whole conversion. */
            fz_free(ctx, f->private_data);
        }
        if (g) {
            fz_free(ctx, g->path.d);
            fz_free(ctx, g->op_set);
            fz_free(ctx, g->op_at);
        }
        fz_free(ctx, f);
        fz_free(ctx, g);
        fz_free(ctx, owned);
    }
    fz_catch(ctx) {
        /* Lack of memory says nothing about the font, so it is passed on instead of being reported
           as a font that does not convert. */
        if (fz_caught(ctx) == FZ_ERROR_MEMORY)
            fz_rethrow(ctx);
        result = NULL;
    }
    return result;
}
