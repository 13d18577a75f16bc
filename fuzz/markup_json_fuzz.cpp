// libFuzzer target: the markup sidecar's JSON: the order-keeping JSON reader
// and writer, and the markup session read from it and written back.
#include "services/markup/markup_session.h"
#include "services/markup/ordered_json.h"

#include <cstddef>
#include <cstdint>
#include <exception>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    orvel::OrderedJson json;
    try {
        json = orvel::OrderedJson::parse(QByteArray(reinterpret_cast<const char*>(data), qsizetype(size)));
    } catch (const std::exception&) {
        return 0;
    }
    json.serialize();
    try {
        const std::unique_ptr<orvel::MarkupSession> session = orvel::MarkupSession::fromJson(json);
        session->toJson().serialize();
        session->imageNames();
    } catch (const std::exception&) {
    }
    return 0;
}
