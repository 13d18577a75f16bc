// Feeds arbitrary bytes to the Type 1 to CFF rewrite as an embedded font
// program. A NULL answer is a refusal; only crashes, hangs and leaks are
// findings.
#include "convert/type1_cff.h"

#include <cstddef>
#include <cstdint>

namespace {

void quiet(void*, const char*) {}

fz_context* context()
{
    static fz_context* ctx = [] {
        fz_context* c = fz_new_context(nullptr, nullptr, FZ_STORE_UNLIMITED);
        fz_set_error_callback(c, quiet, nullptr);
        fz_set_warning_callback(c, quiet, nullptr);
        return c;
    }();
    return ctx;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fz_context* ctx = context();
    // Every glyph kept, and again with only the first few, as subsetting asks.
    const unsigned char keep[1] = {0x0f};
    fz_buffer* all = orvel_type1_to_cff(ctx, data, size, nullptr, 0);
    fz_buffer* some = orvel_type1_to_cff(ctx, data, size, keep, 8);
    fz_drop_buffer(ctx, all);
    fz_drop_buffer(ctx, some);
    return 0;
}
