#define _GNU_SOURCE /* O_TMPFILE */
#include "temp_output.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

temp_output* temp_output_new(fz_context* ctx)
{
    const char* dir = getenv("TMPDIR");
    if (!dir || !*dir) dir = "/tmp";
    /* A file that never has a name: making a name and unlinking it again
     * was a third of the write of a small part of a split. Not every file
     * system has them. */
    int fd = open(dir, O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
    if (fd < 0) {
        char name[4096];
        if (snprintf(name, sizeof name, "%s/orvel-save-XXXXXX", dir) >= (int)sizeof name)
            snprintf(name, sizeof name, "/tmp/orvel-save-XXXXXX");
        fd = mkostemp(name, O_CLOEXEC);
        if (fd < 0)
            fz_throw(ctx, FZ_ERROR_GENERIC, "no temporary file for the saved document (%s)", strerror(errno));
        unlink(name);
    }
    FILE* file = fdopen(fd, "w+b");
    if (!file) {
        close(fd);
        fz_throw(ctx, FZ_ERROR_GENERIC, "no temporary file for the saved document (%s)", strerror(errno));
    }
    temp_output* out = NULL;
    fz_try(ctx) out = fz_malloc_struct(ctx, temp_output);
    fz_catch(ctx)
    {
        fclose(file);
        fz_rethrow(ctx);
    }
    out->file = file;
    out->length = 0;
    snprintf(out->path, sizeof out->path, "/proc/self/fd/%d", fd);
    return out;
}

void temp_output_drop(fz_context* ctx, temp_output* out)
{
    if (!out) return;
    fclose(out->file);
    fz_free(ctx, out);
}

static void temp_write(fz_context* ctx, void* state, const void* data, size_t length)
{
    temp_output* out = state;
    if (length && fwrite(data, 1, length, out->file) != length)
        fz_throw(ctx, FZ_ERROR_GENERIC, "the saved document could not be written to its temporary file (%s)",
            strerror(errno));
}

static void temp_close(fz_context* ctx, void* state)
{
    temp_output* out = state;
    if (fflush(out->file) != 0 || ferror(out->file))
        fz_throw(ctx, FZ_ERROR_GENERIC, "the saved document could not be written to its temporary file");
    off_t end = ftello(out->file);
    if (end < 0) fz_throw(ctx, FZ_ERROR_GENERIC, "the temporary file of the saved document cannot be measured");
    out->length = end;
}

/* MuPDF's writer asks where it is, to note each object's offset. */
static int64_t temp_tell(fz_context* ctx, void* state)
{
    temp_output* out = state;
    off_t at = ftello(out->file);
    if (at < 0) fz_throw(ctx, FZ_ERROR_GENERIC, "the temporary file of the saved document cannot be measured");
    return at;
}

static void temp_seek(fz_context* ctx, void* state, int64_t offset, int whence)
{
    temp_output* out = state;
    if (fseeko(out->file, (off_t)offset, whence) != 0)
        fz_throw(ctx, FZ_ERROR_GENERIC, "the temporary file of the saved document cannot be positioned");
}

fz_output* temp_output_writer(fz_context* ctx, temp_output* out)
{
    /* A new file is empty already. Truncating it anyway made ext4 write it
     * to the disk when it was closed (it takes a file truncated to nothing
     * for one being replaced), though it is never kept. */
    struct stat st;
    if (fseek(out->file, 0, SEEK_SET) != 0 || fstat(fileno(out->file), &st) != 0
        || (st.st_size > 0 && ftruncate(fileno(out->file), 0) != 0))
        fz_throw(ctx, FZ_ERROR_GENERIC, "the temporary file of the saved document cannot be reset");
    out->length = 0;
    fz_output* writer = fz_new_output(ctx, 256 << 10, out, temp_write, temp_close, NULL);
    writer->tell = temp_tell;
    writer->seek = temp_seek;
    return writer;
}

/* A reader of its own (own descriptor, so it outlives the output) that
 * reads 64 KiB at a time with pread and seeks within what it read without a
 * system call: MuPDF seeks before every object it parses. */
enum { READER_BLOCK = 64 << 10 };

typedef struct temp_reader {
    int fd;
    int64_t length;
    int64_t start; /* the file offset of block[0] */
    unsigned char block[READER_BLOCK];
} temp_reader;

static int reader_next(fz_context* ctx, fz_stream* stm, size_t max)
{
    (void)max;
    temp_reader* r = stm->state;
    ssize_t n;
    do n = pread(r->fd, r->block, READER_BLOCK, (off_t)stm->pos);
    while (n < 0 && errno == EINTR);
    if (n < 0) fz_throw(ctx, FZ_ERROR_GENERIC, "the saved document cannot be read back (%s)", strerror(errno));
    r->start = stm->pos;
    stm->rp = r->block;
    stm->wp = r->block + n;
    stm->pos += n;
    if (n == 0) return EOF;
    return *stm->rp++;
}

static void reader_seek(fz_context* ctx, fz_stream* stm, int64_t offset, int whence)
{
    temp_reader* r = stm->state;
    if (whence == SEEK_END) offset += r->length;
    else if (whence == SEEK_CUR) offset += stm->pos - (stm->wp - stm->rp);
    if (offset < 0) fz_throw(ctx, FZ_ERROR_GENERIC, "cannot seek before the start of the saved document");
    int64_t filled = stm->wp - r->block;
    if (stm->wp > r->block && offset >= r->start && offset <= r->start + filled) {
        stm->rp = r->block + (offset - r->start);
        return;
    }
    stm->rp = stm->wp = r->block;
    stm->pos = offset;
}

static void reader_drop(fz_context* ctx, void* state)
{
    temp_reader* r = state;
    close(r->fd);
    fz_free(ctx, r);
}

fz_stream* temp_output_open(fz_context* ctx, const temp_output* out)
{
    int fd = open(out->path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) fz_throw(ctx, FZ_ERROR_GENERIC, "the saved document cannot be read back (%s)", strerror(errno));
    struct stat facts;
    temp_reader* r = NULL;
    fz_try(ctx)
    {
        if (fstat(fd, &facts) != 0) fz_throw(ctx, FZ_ERROR_GENERIC, "the saved document cannot be measured");
        r = fz_malloc_struct(ctx, temp_reader);
    }
    fz_catch(ctx)
    {
        close(fd);
        fz_rethrow(ctx);
    }
    r->fd = fd;
    r->length = facts.st_size;
    fz_stream* stm = fz_new_stream(ctx, r, reader_next, reader_drop);
    stm->seek = reader_seek;
    return stm;
}
