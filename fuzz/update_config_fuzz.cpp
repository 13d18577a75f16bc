// libFuzzer target: the backend's remote configuration ("/app/config") as
// the update check reads it. The first byte picks the platform the check is
// made for (Linux reads the lowest version only, Windows and macOS the
// latest too), the rest is the answer's body.
#include "services/platform/update_service.h"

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
    static const std::array<QString, 3> platforms{
        QStringLiteral("linux"), QStringLiteral("windows"), QStringLiteral("macos")};
    const QByteArray body(reinterpret_cast<const char*>(data) + 1, qsizetype(size - 1));
    const orvel::UpdateCheck check = orvel::UpdateService::checkOf(body, platforms[data[0] % platforms.size()]);
    if (check.requirement && check.requirement->storeUrl) {
        (void)check.requirement->storeUrl->toString();
    }
    return 0;
}
