// libFuzzer target: the maker's legal document ("legal.json") as the legal
// terms read it. The first byte picks the maker's domain (a plain one or one
// with a port), the rest is the document's body.
#include "services/platform/legal_service.h"

#include <array>
#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString&) {});
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0) {
        return 0;
    }
    static const std::array<QString, 2> domains{QStringLiteral("orvel.app"), QStringLiteral("127.0.0.1:8443")};
    const QByteArray body(reinterpret_cast<const char*>(data) + 1, qsizetype(size - 1));
    (void)orvel::LegalService::readDocument(body, domains[data[0] % domains.size()]);
    return 0;
}
