/*
 * Forwards the engine's calls for qpdf's passes to a shared library that is opened at run time.
 * Each public function first goes through loaded(), which runs load() once to open the library and
 * fill the table g_passes, and then calls through its own entry there. An entry left NULL makes
 * the function return its failure value or do nothing, so callers need no separate check that the
 * library is present. engine_repack_warm only moves that one load to a background thread ahead of
 * time.
 */
#define _GNU_SOURCE /* dladdr */
#include "repack_module.h"

#include "convert/heap_trim.h"
#include "convert/pdf_repack.h"
#include "convert/qpdf_objects.h"

#include <dlfcn.h>
#include <pthread.h>
#include <stdio.h>
#include <string.h>

static const char LIBRARY[] = "liborvel_pdf_repack.so";

/* Written only by load(), under g_loaded, and read only after loaded() has returned, so the
   forwarders need no lock. Static storage starts every pointer as NULL, which is also what a
   symbol that was not found leaves. */
static struct {
    int (*repack_pdf)(const char*, FILE*, const char*, int);
    orvel_deflates_ahead* (*ahead_start)(const char*, const char*, const volatile int*);
    void (*ahead_wait)(orvel_deflates_ahead*);
    void (*ahead_drop)(orvel_deflates_ahead*);
    int (*repack_pdf_ahead)(const char*, FILE*, const char*, orvel_deflates_ahead*);
    int (*turn_pages_pdf)(orvel_input_read, void*, long long, FILE*, const char*, int, const int*, orvel_stream_read,
                          void*);
    int (*fill_spilled_pdf)(const char*, const char*, orvel_source_read, void*, FILE*, const char*);
    int (*read_objects)(const char*, const char*, orvel_qpdf_object*, int);
    void (*objects_clear)(orvel_qpdf_object*, int);
    void (*keep_freed_begin)(void);
    void (*keep_freed_end)(void);
} g_passes;

static pthread_once_t g_loaded = PTHREAD_ONCE_INIT;
static pthread_once_t g_warmed = PTHREAD_ONCE_INIT;

/* The library beside the engine's own file (a build's data folder, an
 * installation's, or the one ORVEL_PDF_ENGINE names), never one the
 * library path happens to find. */
static void* open_library(void)
{
    Dl_info info;
    const char* slash = NULL;
    /* The address of a function in this file makes dladdr report the binary that holds this code,
       whichever program loaded it. */
    if (dladdr((void*)&engine_repack_warm, &info) && info.dli_fname)
        slash = strrchr(info.dli_fname, '/');
    if (slash) {
        char path[4096];
        /* The precision copies the folder without its slash: for /opt/app/engine.so the slash is
           at offset 8, which gives /opt/app/ followed by LIBRARY. */
        int n = snprintf(path, sizeof path, "%.*s/%s", (int)(slash - info.dli_fname), info.dli_fname, LIBRARY);
        /* snprintf returns the length it wanted, so 4096 or more means a path cut short, which
           must not be opened. */
        if (n > 0 && (size_t)n < sizeof path) {
            /* RTLD_NOW makes an unresolved function fail here, where it is reported, and not in
               the middle of a pass. */
            return dlopen(path, RTLD_NOW | RTLD_LOCAL);
        }
    }
    return NULL;
}

/* The cast takes its type from the field, so nothing checks it against the library's function: a
   signature changed there must change in g_passes too. */
#define BIND(field, name) g_passes.field = (__typeof__(g_passes.field))dlsym(library, name)

static void load(void)
{
    void* library = open_library();
    if (!library) {
        const char* why = dlerror();
        fprintf(stderr, "orvel engine: cannot load %s: %s\n", LIBRARY, why ? why : "unknown error");
        /* pthread_once does not run load again, so a failure lasts for the life of the process and
           is printed once. */
        return;
    }
    BIND(repack_pdf, "orvel_repack_pdf");
    BIND(ahead_start, "orvel_deflates_ahead_start");
    BIND(ahead_wait, "orvel_deflates_ahead_wait");
    BIND(ahead_drop, "orvel_deflates_ahead_drop");
    BIND(repack_pdf_ahead, "orvel_repack_pdf_ahead");
    BIND(turn_pages_pdf, "orvel_turn_pages_pdf");
    BIND(fill_spilled_pdf, "orvel_fill_spilled_pdf");
    BIND(read_objects, "orvel_qpdf_read_objects");
    BIND(objects_clear, "orvel_qpdf_objects_clear");
    BIND(keep_freed_begin, "orvel_heap_keep_freed_begin");
    BIND(keep_freed_end, "orvel_heap_keep_freed_end");
}

static void loaded(void)
{
    /* A pass called while the warming thread is still loading waits here until the table is
       filled. */
    pthread_once(&g_loaded, load);
}

static void* warm_main(void* arg)
{
    (void)arg;
    loaded();
    return NULL;
}

static void start_warming(void)
{
    pthread_t thread;
    pthread_attr_t attr;
    pthread_attr_init(&attr);
    /* Nothing joins this thread, so it must release its own resources when it ends. */
    pthread_attr_setdetachstate(&attr, PTHREAD_CREATE_DETACHED);
    /* Without the thread the first pass loads it. */
    pthread_create(&thread, &attr, warm_main, NULL);
    pthread_attr_destroy(&attr);
}

void engine_repack_warm(void)
{
    pthread_once(&g_warmed, start_warming);
}

int orvel_repack_pdf(const char* input, FILE* output, const char* password, int recompress)
{
    loaded();
    return g_passes.repack_pdf ? g_passes.repack_pdf(input, output, password, recompress) : 0;
}

orvel_deflates_ahead* orvel_deflates_ahead_start(const char* input, const char* password,
                                                 const volatile int* abort_flag)
{
    loaded();
    return g_passes.ahead_start ? g_passes.ahead_start(input, password, abort_flag) : NULL;
}

/* A non-NULL ahead came from the loaded library. */
void orvel_deflates_ahead_wait(orvel_deflates_ahead* ahead)
{
    loaded();
    if (ahead && g_passes.ahead_wait)
        g_passes.ahead_wait(ahead);
}

void orvel_deflates_ahead_drop(orvel_deflates_ahead* ahead)
{
    loaded();
    if (ahead && g_passes.ahead_drop)
        g_passes.ahead_drop(ahead);
}

int orvel_repack_pdf_ahead(const char* input, FILE* output, const char* password, orvel_deflates_ahead* ahead)
{
    loaded();
    return g_passes.repack_pdf_ahead ? g_passes.repack_pdf_ahead(input, output, password, ahead) : 0;
}

int orvel_turn_pages_pdf(orvel_input_read read, void* reader, long long length, FILE* output, const char* password,
                         int pages, const int* turns, orvel_stream_read streams, void* stream_reader)
{
    loaded();
    return g_passes.turn_pages_pdf
        ? g_passes.turn_pages_pdf(read, reader, length, output, password, pages, turns, streams, stream_reader)
        : 0;
}

/* The fallback is -1 because fill_spilled in save.c takes a negative result as failure, while 0
   would pass as a count. */
int orvel_fill_spilled_pdf(const char* input, const char* spill, orvel_source_read read_source, void* source,
                           FILE* output, const char* password)
{
    loaded();
    return g_passes.fill_spilled_pdf ? g_passes.fill_spilled_pdf(input, spill, read_source, source, output, password)
                                     : -1;
}

int orvel_qpdf_read_objects(const char* input, const char* password, orvel_qpdf_object* objects, int count)
{
    loaded();
    if (g_passes.read_objects)
        return g_passes.read_objects(input, password, objects, count);
    /* Every entry is emptied so that a caller finds no uninitialised pointers or lengths in its
       array. */
    for (int i = 0; i < count; i++) {
        objects[i].text = NULL;
        objects[i].null_object = 0;
        objects[i].stream = 0;
        objects[i].data = NULL;
        objects[i].length = 0;
    }
    return 0;
}

void orvel_qpdf_objects_clear(orvel_qpdf_object* objects, int count)
{
    loaded();
    if (g_passes.objects_clear)
        g_passes.objects_clear(objects, count);
}

void orvel_heap_keep_freed_begin(void)
{
    loaded();
    if (g_passes.keep_freed_begin)
        g_passes.keep_freed_begin();
}

void orvel_heap_keep_freed_end(void)
{
    loaded();
    if (g_passes.keep_freed_end)
        g_passes.keep_freed_end();
}
