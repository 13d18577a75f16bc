// libFuzzer target: the backend's answers as the account session reads
// them. The first byte picks the reader, the second the HTTP status of a
// refused answer, the rest is the answer's body: a sign-in or refresh answer
// (and the stored session it becomes), a stored session, a profile answer,
// a message answer, a refused answer's error body, and an authenticated
// JSON answer (its first line the content type, the rest the body).
#include "services/account/account_answers.h"
#include "services/account/account_session.h"

#include <cstddef>
#include <cstdint>
#include <exception>

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString&) {});
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 2) {
        return 0;
    }
    const int status = 400 + data[1] % 200;
    const QByteArray body(reinterpret_cast<const char*>(data) + 2, qsizetype(size - 2));
    try {
        switch (data[0] % 6) {
        case 0: {
            const std::optional<QJsonObject> answer = orvel::accountAnswerObject(body);
            if (answer) {
                const orvel::AccountSession session = orvel::AccountSession::fromAnswer(*answer);
                (void)orvel::AccountSession::fromStored(session.toText());
            }
            break;
        }
        case 1:
            (void)orvel::AccountSession::fromStored(QString::fromUtf8(body));
            break;
        case 2:
            (void)orvel::AccountUser::fromResponse(orvel::accountAnswerObject(body).value_or(QJsonObject()));
            break;
        case 3:
            (void)orvel::accountAnswerMessage(orvel::accountAnswerObject(body).value_or(QJsonObject()));
            break;
        case 4: {
            const orvel::AuthFailure failure = orvel::accountFailureOf(orvel::accountAnswerObject(body), status);
            (void)failure.message();
            (void)failure.code();
            break;
        }
        default: {
            const qsizetype line = body.indexOf('\n');
            const QByteArray contentType = line < 0 ? QByteArray() : body.left(line);
            (void)orvel::authenticatedAnswerOf(line < 0 ? body : body.mid(line + 1), contentType);
            break;
        }
        }
    } catch (const std::exception&) {
    }
    return 0;
}
