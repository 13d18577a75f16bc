/*
 * A byte lexer over a page's content that counts what it leaves open. Only
 * q, Q, BT, ET, BMC, BDC, EMC and BI, and the count of operands before each operator,
 * matter; everything else is skipped as a token, so that a "Q" inside a
 * string, a comment, a name or an inline image's data never counts.
 */
#include "content_balance.h"

#include <stdlib.h>
#include <string.h>

typedef struct lexer {
    fz_context* ctx;
    fz_stream* stm;
    size_t left; /* bytes still allowed */
    int over; /* stopped with content left past the budget */
} lexer;

enum { WHITE = 1, DELIMITER = 2 };

/* Every other byte is a regular character. */
static const unsigned char classes[256] = {
    [0] = WHITE,
    ['\t'] = WHITE,
    ['\n'] = WHITE,
    ['\f'] = WHITE,
    ['\r'] = WHITE,
    [' '] = WHITE,
    ['('] = DELIMITER,
    [')'] = DELIMITER,
    ['<'] = DELIMITER,
    ['>'] = DELIMITER,
    ['['] = DELIMITER,
    [']'] = DELIMITER,
    ['{'] = DELIMITER,
    ['}'] = DELIMITER,
    ['/'] = DELIMITER,
    ['%'] = DELIMITER,
};

static int is_white(int c)
{
    return c != EOF && (classes[c] & WHITE);
}

static int is_delimiter(int c)
{
    return c != EOF && (classes[c] & DELIMITER);
}

/* Marks the lexer as stopped by its cap when content is left. */
static void note_cap(lexer* lx)
{
    if (fz_peek_byte(lx->ctx, lx->stm) != EOF) lx->over = 1;
}

/* MuPDF's byte readers hold a try block, so the compiler calls them rather
 * than inline them; the bytes already in the stream's buffer are read
 * here. */
static inline int next(lexer* lx)
{
    if (lx->left == 0) {
        note_cap(lx);
        return EOF;
    }
    fz_stream* stm = lx->stm;
    int c = stm->rp < stm->wp ? *stm->rp++ : fz_read_byte(lx->ctx, stm);
    if (c != EOF) lx->left--;
    return c;
}

static inline int peek(lexer* lx)
{
    if (lx->left == 0) return EOF;
    fz_stream* stm = lx->stm;
    return stm->rp < stm->wp ? *stm->rp : fz_peek_byte(lx->ctx, stm);
}

/* The bytes the stream holds from here on (at most those the cap allows),
 * for the loops that read runs of bytes; 0 at the end. */
static inline size_t span(lexer* lx, const unsigned char** bytes)
{
    if (lx->left == 0) {
        note_cap(lx);
        return 0;
    }
    size_t room = (size_t)(lx->stm->wp - lx->stm->rp);
    if (room == 0) room = fz_available(lx->ctx, lx->stm, 4096);
    *bytes = lx->stm->rp;
    return room < lx->left ? room : lx->left;
}

static inline void consume(lexer* lx, size_t count)
{
    lx->stm->rp += count;
    lx->left -= count;
}

static inline void skip_white(lexer* lx)
{
    const unsigned char* p;
    size_t n;
    while ((n = span(lx, &p)) > 0) {
        size_t i = 0;
        while (i < n && (classes[p[i]] & WHITE)) i++;
        consume(lx, i);
        if (i < n) return;
    }
}

/* The regular characters from here on; the first go into word after
 * *length of them (NUL-terminated, cut to fit) unless it is NULL. */
static void read_regular(lexer* lx, char* word, size_t size, size_t* length)
{
    const unsigned char* p;
    size_t n, at = *length;
    while ((n = span(lx, &p)) > 0) {
        size_t i = 0;
        for (; i < n && !classes[p[i]]; ++i, ++at)
            if (word && at + 1 < size) word[at] = (char)p[i];
        consume(lx, i);
        if (i < n) break;
    }
    if (word) word[at < size ? at : size - 1] = 0;
    *length = at;
}

/* The rest of a run of regular characters begun by c; its first bytes go
 * into word (NUL-terminated, cut to fit). Returns its length. */
static size_t read_word(lexer* lx, int c, char* word, size_t size)
{
    size_t length = 1;
    word[0] = (char)c;
    read_regular(lx, word, size, &length);
    return length;
}

/* After '/': the name's characters; its first bytes go into name
 * (NUL-terminated, cut to fit) unless it is NULL. */
static void read_name(lexer* lx, char* name, size_t size)
{
    size_t length = 0;
    read_regular(lx, name, size, &length);
}

static void skip_comment(lexer* lx)
{
    const unsigned char* p;
    size_t n;
    while ((n = span(lx, &p)) > 0) {
        size_t i = 0;
        while (i < n && p[i] != '\n' && p[i] != '\r') i++;
        consume(lx, i);
        if (i < n) return;
    }
}

/* After '(': the ')' still missing when the content ends, 0 once it closed. */
static int64_t skip_string(lexer* lx)
{
    int64_t depth = 1;
    int escaped = 0;
    const unsigned char* p;
    size_t n;
    while ((n = span(lx, &p)) > 0) {
        for (size_t i = 0; i < n; ++i) {
            if (escaped) {
                escaped = 0;
            } else if (p[i] == '\\') {
                escaped = 1;
            } else if (p[i] == '(') {
                depth++;
            } else if (p[i] == ')' && --depth == 0) {
                consume(lx, i + 1);
                return 0;
            }
        }
        consume(lx, n);
    }
    return depth;
}

/* After '<' (not "<<"): 1 once the '>' came, 0 when the content ended. */
static int skip_hex(lexer* lx)
{
    const unsigned char* p;
    size_t n;
    while ((n = span(lx, &p)) > 0) {
        const unsigned char* end = memchr(p, '>', n);
        if (end) {
            consume(lx, (size_t)(end - p) + 1);
            return 1;
        }
        consume(lx, n);
    }
    return 0;
}

/* Reads past the EI ending an inline image's data: an E and an I followed
 * by white space, a delimiter or the end, as MuPDF finds it. Where the
 * data's length is not known the E must follow white space, so that
 * compressed bytes rarely pass for it. 0 when the content ends first. */
static int find_end_of_image(lexer* lx, int after_white)
{
    int before = ' ';
    for (;;) {
        int c = next(lx);
        if (c == EOF) return 0;
        if (c == 'E' && (!after_white || is_white(before)) && peek(lx) == 'I') {
            next(lx);
            int after = peek(lx);
            if (after == EOF || is_white(after) || is_delimiter(after)) return 1;
            c = 'I';
        }
        before = c;
    }
}

enum { KEY_NONE, KEY_OTHER, KEY_WIDTH, KEY_HEIGHT, KEY_BITS, KEY_SPACE, KEY_FILTER, KEY_MASK };
enum { FILTER_NONE, FILTER_ASCII85, FILTER_ASCIIHEX, FILTER_OTHER };

typedef struct inline_image {
    int64_t width, height, bits;
    int components; /* 0: not known (a named colour space) */
    int filter; /* the first filter */
    int mask;
} inline_image;

static int key_of(const char* name)
{
    if (!strcmp(name, "W") || !strcmp(name, "Width")) return KEY_WIDTH;
    if (!strcmp(name, "H") || !strcmp(name, "Height")) return KEY_HEIGHT;
    if (!strcmp(name, "BPC") || !strcmp(name, "BitsPerComponent")) return KEY_BITS;
    if (!strcmp(name, "CS") || !strcmp(name, "ColorSpace")) return KEY_SPACE;
    if (!strcmp(name, "F") || !strcmp(name, "Filter")) return KEY_FILTER;
    if (!strcmp(name, "IM") || !strcmp(name, "ImageMask")) return KEY_MASK;
    return KEY_OTHER;
}

static int components_of(const char* name)
{
    if (!strcmp(name, "G") || !strcmp(name, "DeviceGray") || !strcmp(name, "CalGray")) return 1;
    if (!strcmp(name, "I") || !strcmp(name, "Indexed")) return 1;
    if (!strcmp(name, "RGB") || !strcmp(name, "DeviceRGB") || !strcmp(name, "CalRGB")) return 3;
    if (!strcmp(name, "CMYK") || !strcmp(name, "DeviceCMYK")) return 4;
    return 0;
}

static int filter_of(const char* name)
{
    if (!strcmp(name, "A85") || !strcmp(name, "ASCII85Decode")) return FILTER_ASCII85;
    if (!strcmp(name, "AHx") || !strcmp(name, "ASCIIHexDecode")) return FILTER_ASCIIHEX;
    return FILTER_OTHER;
}

/* A name or word that is (the first part of) the value of key. */
static void take_value(inline_image* image, int key, int is_name, const char* text)
{
    if (key == KEY_SPACE && is_name) image->components = components_of(text);
    else if (key == KEY_FILTER && is_name) image->filter = filter_of(text);
    else if (key == KEY_MASK && !is_name) image->mask = !strcmp(text, "true");
    else if (!is_name && (key == KEY_WIDTH || key == KEY_HEIGHT || key == KEY_BITS)) {
        int64_t value = strtoll(text, NULL, 10);
        if (key == KEY_WIDTH) image->width = value;
        else if (key == KEY_HEIGHT) image->height = value;
        else image->bits = value;
    }
}

/* The bytes of an unfiltered image's data, as MuPDF reads them; -1 when not
 * known. */
static int64_t data_length(inline_image* image)
{
    if (image->mask) image->bits = 1, image->components = 1;
    if (image->filter != FILTER_NONE || image->components == 0) return -1;
    if (image->width <= 0 || image->height <= 0 || image->width > (1 << 24) || image->height > (1 << 24)) return -1;
    if (image->bits <= 0 || image->bits > 16) return -1;
    return (image->width * image->components * image->bits + 7) / 8 * image->height;
}

/* After BI: reads the image's dictionary up to ID, then its data up to EI.
 * 0 when the content ends first. */
static int skip_inline_image(lexer* lx)
{
    inline_image image = { 0, 0, 0, 0, FILTER_NONE, 0 };
    int key = KEY_NONE; /* the key whose value comes next */
    int nest = 0; /* arrays and dictionaries open inside that value */
    int taken = 0; /* the value's first name or word was seen */
    char word[40];
    for (;;) {
        int c = next(lx);
        if (c == EOF) return 0;
        if (is_white(c)) continue;
        int is_name = 0;
        if (c == '%') {
            skip_comment(lx);
            continue;
        } else if (c == '(') {
            if (skip_string(lx)) return 0;
            word[0] = 0;
        } else if (c == '<' && peek(lx) != '<') {
            if (!skip_hex(lx)) return 0;
            word[0] = 0;
        } else if (c == '[' || c == '{' || c == '<') {
            if (c == '<') next(lx);
            nest++;
            continue;
        } else if (c == ']' || c == '}' || c == '>') {
            if (c == '>' && peek(lx) == '>') next(lx);
            if (nest > 0 && --nest == 0) key = KEY_NONE;
            continue;
        } else if (c == ')') {
            continue;
        } else if (c == '/') {
            is_name = 1;
            read_name(lx, word, sizeof word);
        } else {
            read_word(lx, c, word, sizeof word);
            if (nest == 0 && !strcmp(word, "ID")) break;
        }
        if (nest == 0 && key == KEY_NONE) {
            if (is_name) key = key_of(word), taken = 0;
        } else {
            if (!taken) take_value(&image, key, is_name, word);
            taken = 1;
            if (nest == 0) key = KEY_NONE;
        }
    }
    /* One white-space byte (CR LF counts as one) ends ID. */
    if (next(lx) == '\r' && peek(lx) == '\n') next(lx);
    int64_t length = data_length(&image);
    if (length >= 0) {
        if ((uint64_t)length > lx->left) {
            lx->over = 1;
            return 0;
        }
        size_t skipped = fz_skip(lx->ctx, lx->stm, (size_t)length);
        lx->left -= skipped;
        if (skipped < (size_t)length) return 0;
        return find_end_of_image(lx, 0);
    }
    if (image.filter == FILTER_ASCII85) {
        int c, before = 0;
        while ((c = next(lx)) != EOF && !(before == '~' && c == '>')) before = c;
        return c != EOF && find_end_of_image(lx, 0);
    }
    if (image.filter == FILTER_ASCIIHEX) return skip_hex(lx) && find_end_of_image(lx, 0);
    return find_end_of_image(lx, 1);
}

/* The operands an operator takes at least, as poppler counts them; 0 for
 * those it takes any number of, or none. */
static int operands_needed(const char* op, size_t n)
{
    static const struct {
        const char* op;
        int count;
    } table[] = {
        {"\"", 3}, {"'", 1},  {"BDC", 2}, {"BMC", 1}, {"CS", 1}, {"DP", 2}, {"Do", 1}, {"G", 1},  {"J", 1},
        {"K", 4},  {"M", 1},  {"MP", 1},  {"RG", 3},  {"TD", 2}, {"TJ", 1}, {"TL", 1}, {"Tc", 1}, {"Td", 2},
        {"Tf", 2}, {"Tj", 1}, {"Tm", 6},  {"Tr", 1},  {"Ts", 1}, {"Tw", 1}, {"Tz", 1}, {"c", 6},  {"cm", 6},
        {"cs", 1}, {"d", 2},  {"d0", 2},  {"d1", 6},  {"g", 1},  {"gs", 1}, {"i", 1},  {"j", 1},  {"k", 4},
        {"l", 2},  {"m", 2},  {"re", 4},  {"rg", 3},  {"ri", 1}, {"sh", 1}, {"v", 4},  {"w", 1},  {"y", 4},
    };
    if (n > 3)
        return 0;
    for (size_t i = 0; i < sizeof table / sizeof table[0]; ++i)
        if (!strcmp(op, table[i].op))
            return table[i].count;
    return 0;
}

static int is_operand_word(const char* word)
{
    const char c = word[0];
    return (c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.' || !strcmp(word, "true") || !strcmp(word, "false")
        || !strcmp(word, "null");
}

static void lex(lexer* lx, content_balance* b)
{
    char word[8];
    int64_t operands = 0; /* since the last operator */
    int64_t nest = 0; /* arrays and dictionaries open */
    for (;;) {
        skip_white(lx);
        int c = next(lx);
        if (c == EOF)
            break;
        switch (c) {
        case '%':
            skip_comment(lx);
            break;
        case '(':
            b->open_parens = skip_string(lx);
            if (b->open_parens) return;
            if (nest == 0)
                operands++;
            break;
        case '<':
            if (peek(lx) == '<') {
                next(lx);
                nest++;
            } else if (!skip_hex(lx)) {
                b->in_hex_string = 1;
                return;
            } else if (nest == 0) {
                operands++;
            }
            break;
        case '>':
            if (peek(lx) == '>' && nest > 0) {
                next(lx);
                if (--nest == 0)
                    operands++;
            }
            break;
        case '[':
            nest++;
            break;
        case ']':
            if (nest > 0 && --nest == 0)
                operands++;
            break;
        case '/':
            read_name(lx, NULL, 0);
            if (nest == 0)
                operands++;
            break;
        case ')':
        case '{':
        case '}':
            break;
        default: {
            size_t n = read_word(lx, c, word, sizeof word);
            if (is_operand_word(word)) {
                if (nest == 0)
                    operands++;
                break;
            }
            if (nest == 0) {
                if (operands < operands_needed(word, n))
                    b->stops_reader = 1;
                operands = 0;
            }
            if (n == 1 && word[0] == 'q') {
                b->open_saves++;
            } else if (n == 1 && word[0] == 'Q') {
                if (b->open_saves > 0) b->open_saves--;
                else b->lone_restores++;
            } else if (n == 2 && !strcmp(word, "BT")) {
                b->in_text = 1;
            } else if (n == 2 && !strcmp(word, "ET")) {
                b->in_text = 0;
            } else if ((n == 3 && (!strcmp(word, "BMC") || !strcmp(word, "BDC")))) {
                b->open_marked++;
            } else if (n == 3 && !strcmp(word, "EMC")) {
                if (b->open_marked > 0)
                    b->open_marked--;
            } else if (n == 2 && !strcmp(word, "BI")) {
                if (!skip_inline_image(lx)) return;
            }
        }
        }
    }
    if (nest > 0)
        b->stops_reader = 1;
}

int content_balance_read(fz_context* ctx, pdf_document* doc, pdf_obj* contents, size_t* budget,
    content_balance* out)
{
    if (*budget == 0) return 0;
    lexer lx = { ctx, NULL, *budget, 0 };
    content_balance b;
    memset(&b, 0, sizeof b);
    int done = 0;
    fz_var(lx);
    fz_var(b);
    fz_var(done);
    fz_try(ctx)
    {
        lx.stm = pdf_open_contents_stream(ctx, doc, contents);
        lex(&lx, &b);
        done = !lx.over && !lx.stm->error;
    }
    fz_always(ctx)
    {
        fz_drop_stream(ctx, lx.stm);
        *budget = lx.left;
    }
    fz_catch(ctx)
    {
        if (fz_caught(ctx) == FZ_ERROR_ABORT || fz_caught(ctx) == FZ_ERROR_MEMORY) fz_rethrow(ctx);
        done = 0;
    }
    if (done) *out = b;
    return done;
}
