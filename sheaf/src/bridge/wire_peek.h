#pragma once
// Finding the operation name and the "handleId" field in raw request and
// answer bytes without decoding them. A handle id is a field named "handleId"
// with the int32 tag; the scan stops at values it cannot measure (lists of
// strings or maps, and unknown tags). All functions are pure.
#include <QByteArray>
#include <QString>

#include <optional>

namespace sheaf {

std::optional<QString> peekRequestOp(const QByteArray& bytes);
std::optional<qint32> peekRequestHandleId(const QByteArray& bytes);
QByteArray rewriteRequestHandleId(const QByteArray& bytes, qint32 id);
std::optional<qint32> peekResponseHandleId(const QByteArray& bytes);
QByteArray rewriteResponseHandleId(const QByteArray& bytes, qint32 id);
QByteArray buildCancelledResponse();

} // namespace sheaf
