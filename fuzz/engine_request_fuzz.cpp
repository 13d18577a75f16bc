// libFuzzer target: the engine's request decoder, and its typed field
// readers on every field it found.
extern "C" {
#include "wire.h"
}

#include <cstddef>
#include <cstdint>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    wire_request request;
    const char* error = nullptr;
    if (wire_parse_request(data, size, &request, &error) != 0) {
        return 0;
    }
    for (int i = 0; i < request.field_count; ++i) {
        // The key in the request has no terminator and the getters take a C string, so it is
        // copied; a key with a zero byte inside is looked up only by the part before it.
        const std::string key(request.fields[i].key, request.fields[i].key_length);
        int64_t integer = 0;
        double number = 0;
        int flag = 0;
        const char* text = nullptr;
        uint32_t length = 0;
        const uint8_t* values = nullptr;
        // Each getter runs whatever the field's tag, so mismatched kinds are tried too.
        wire_get_int(&request, key.c_str(), &integer);
        wire_get_number(&request, key.c_str(), &number);
        wire_get_bool(&request, key.c_str(), &flag);
        if (wire_get_string(&request, key.c_str(), &text, &length)) {
            // Volatile keeps the compiler from dropping the loop, so each byte of the reported
            // range is really read.
            volatile char sink = 0;
            for (uint32_t c = 0; c < length; ++c) {
                sink = sink ^ text[c];
            }
        }
        // Here length counts int32 values, not bytes: 3 means 12 bytes read.
        if (wire_get_int_list(&request, key.c_str(), &values, &length)) {
            volatile int32_t sink = 0;
            for (uint32_t v = 0; v < length; ++v) {
                sink = sink ^ wire_int_list_at(values, v);
            }
        }
    }
    return 0;
}
