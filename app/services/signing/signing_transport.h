#pragma once
// What both signing clients share: the download of a backend document,
// streamed into a new file of the temporary folder under the name the sender
// chose after the library's name cleaning (no path parts, no leading dots, no
// reserved names) and never more than a size cap; ids as path parts; and the
// body that carries a signature.
#include "services/markup/ordered_json.h"
#include "services/signing/sign_field.h"

#include <QByteArray>
#include <QCoroTask>
#include <QJsonObject>
#include <QString>

#include <optional>

#include <chrono>

namespace orvel {

class AuthService;
class StorageService;

// The path of the new file, which belongs to the caller. On any failure
// nothing is left behind.
QCoro::Task<QString> downloadToTempFile(AuthService* auth, StorageService* storage, QString path, QString name,
                                        qint64 maxBytes, std::chrono::milliseconds timeout);

// An id as one URI component of a backend path.
QString encodedPathPart(const QString& part);

// "signerName" (trimmed), "consent": true, "inPerson": true (in person
// only), "signaturePng" (Base64 of png), "placement" (when given) and
// "values" (when not empty), in this order.
OrderedJson signatureBodyOf(const QString& signerName, bool inPerson, const QByteArray& png,
                            const std::optional<SignaturePlace>& place, const QJsonObject& values);
// An authenticated request whose JSON body keeps its members' order; the
// answer as authenticatedJson gives it.
QCoro::Task<QJsonObject> orderedJsonRequest(AuthService* auth, QByteArray method, QString path, OrderedJson body,
                                            std::chrono::milliseconds timeout);
// The bytes of a signature image file, read on a worker.
QCoro::Task<QByteArray> readSignatureImage(QString path);

} // namespace orvel
