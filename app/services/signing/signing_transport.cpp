/*
 * Carries documents and signatures between the disk and the account's authenticated client. A
 * download goes into a file created for it, which is deleted again if any later step fails.
 * Signing in person goes through readSignatureImage(), signatureBodyOf() and orderedJsonRequest()
 * in that order, so the image is in memory before the body is built. Failures to read or write a
 * file leave as FileSystemError, and answers of the wrong form as InvalidInputError.
 */
#include "services/signing/signing_transport.h"

#include "core/invalid_input_error.h"
#include "core/file_system_error.h"
#include "services/account/auth_service.h"
#include "services/io/file_write.h"
#include "services/library/storage_service.h"

#include <QCoroFuture>
#include <QFile>
#include <QJsonDocument>
#include <QUrl>
#include <QtConcurrent/QtConcurrentRun>

#include <exception>

namespace orvel {

QCoro::Task<QString> downloadToTempFile(AuthService* auth, StorageService* storage, QString path, QString name,
                                        qint64 maxBytes, std::chrono::milliseconds timeout)
{
    // The unique name is only a candidate: the file is made new, so a name
    // taken meanwhile (another download of the same name) is never written
    // through.
    QString target;
    QFile file;
    for (int attempt = 0;; ++attempt) {
        auto awaitedName = storage->newTempFile(name);
        target = co_await std::move(awaitedName);
        file.setFileName(target);
        if (file.open(QIODevice::WriteOnly | QIODevice::NewOnly)) {
            break;
        }
        // Only a name that is already taken is worth another try; a folder that can't be written
        // to fails at once. Attempts count from 0, so at most six names are tried.
        if (!QFile::exists(target) || attempt >= 5) {
            throw FileSystemError(FileSystemErrorKind::general, target, file.errorString());
        }
    }
    // Starts only once the file has been created here, so the deletion below can't hit a file that
    // someone else made under a candidate name.
    try {
        auto awaitedBody = auth->authenticatedDownload(path, timeout, maxBytes, &file);
        co_await std::move(awaitedBody);
        // Written bytes may still sit in the buffer; flushing brings out an error such as a full
        // disk while the download can still be reported as failed.
        if (!file.flush()) {
            throw FileSystemError(FileSystemErrorKind::general, target, file.errorString());
        }
        file.close();
        if (file.error() != QFileDevice::NoError) {
            throw FileSystemError(FileSystemErrorKind::general, target, file.errorString());
        }
    } catch (...) {
        // Closed before the deletion, because Windows refuses to remove a file that is open.
        // Closing it a second time does no harm.
        file.close();
        deleteQuietlyNow(target);
        throw;
    }
    co_return target;
}

QString encodedPathPart(const QString& part)
{
    // Slashes and spaces are encoded too, so "a/b c" becomes "a%2Fb%20c" and stays one path part.
    // The result is plain ASCII, which makes the Latin-1 conversion lossless.
    return QString::fromLatin1(QUrl::toPercentEncoding(part));
}

OrderedJson signatureBodyOf(const QString& signerName, bool inPerson, const QByteArray& png,
                            const std::optional<SignaturePlace>& place, const QJsonObject& values)
{
    OrderedJsonMembers body{
        {QStringLiteral("signerName"), OrderedJson::string(signerName.trimmed())},
        {QStringLiteral("consent"), OrderedJson::boolean(true)},
    };
    if (inPerson) {
        body.append({QStringLiteral("inPerson"), OrderedJson::boolean(true)});
    }
    body.append({QStringLiteral("signaturePng"), OrderedJson::string(QString::fromLatin1(png.toBase64()))});
    if (place) {
        body.append({QStringLiteral("placement"), place->toJson()});
    }
    if (!values.isEmpty()) {
        // The fixed order covers the body's own members; those inside values come in the key order
        // of QJsonObject, not in the order they were inserted.
        body.append({QStringLiteral("values"), OrderedJson::parse(QJsonDocument(values).toJson(QJsonDocument::Compact))});
    }
    return OrderedJson::object(std::move(body));
}

QCoro::Task<QJsonObject> orderedJsonRequest(AuthService* auth, QByteArray method, QString path, OrderedJson body,
                                            std::chrono::milliseconds timeout)
{
    auto awaited = auth->authenticatedBytes(method, path, timeout, {}, body.serialize(),
                                            QStringLiteral("application/json"));
    const HttpResponse response = co_await std::move(awaited);
    // An answer without a body gives an empty object instead of a parse error; whoever reads the
    // object decides whether that is enough.
    if (response.body.trimmed().isEmpty()) {
        co_return QJsonObject();
    }
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(response.body, &error);
    if (error.error != QJsonParseError::NoError) {
        throw InvalidInputError(QStringLiteral("answer is not JSON: ") + error.errorString());
    }
    if (!document.isObject()) {
        throw InvalidInputError(QStringLiteral("answer is not a JSON object"));
    }
    co_return document.object();
}

namespace {

// error, not empty bytes, marks a failure: an empty file reads as no bytes and no error.
struct SignatureImageRead {
    QByteArray bytes;
    std::optional<QString> error;
};

SignatureImageRead readSignatureImageNow(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        return {QByteArray(), file.errorString()};
    }
    SignatureImageRead read{file.readAll(), std::nullopt};
    // readAll() returns what it got before a failure, so this test is what tells a partial image
    // from a whole one.
    if (file.error() != QFileDevice::NoError) {
        read.error = file.errorString();
    }
    return read;
}

} // namespace

QCoro::Task<QByteArray> readSignatureImage(QString path)
{
    auto reading = QtConcurrent::run(readSignatureImageNow, path);
    const SignatureImageRead read = co_await std::move(reading);
    if (read.error) {
        throw FileSystemError(FileSystemErrorKind::pathNotFound, path, *read.error);
    }
    co_return read.bytes;
}

} // namespace orvel
