#pragma once
// The byte format of requests and answers (little-endian, typed fields), the
// frame stream of streamed answers, and enumeration lookup by wire name.
#include "bridge/protocol/wire_value.h"
#include "sheaf/types/pdf_errors.h"

#include <QByteArray>
#include <QString>

#include <array>
#include <cstdint>

namespace sheaf {

// Encodes one request: the operation name, then the non-null fields in order.
// Throws std::invalid_argument for names, keys or counts the format cannot hold.
QByteArray encodeRequest(const QString& op, const WireMap& fields);

// Decodes one answer. A failed answer becomes {"error": text}, the empty
// answer {"error": "empty response"}; a cancelled answer throws PdfCancelled.
// Truncated or malformed bytes throw WireFormatError.
WireMap decodeResponse(const QByteArray& bytes);
// The same, for an answer no one else needs: a large bytes field that ends
// it (a page's rows) becomes that field's value without a copy.
WireMap decodeResponse(QByteArray&& bytes);

// Strict UTF-8; throws WireFormatError on invalid bytes.
QString decodeUtf8Strict(const char* data, qsizetype length);

// The enumeration value whose wire name equals name exactly; otherwise throws
// PdfEngineError "unknown <label> \"<name>\" on the wire".
template <typename Enum, std::size_t N>
Enum enumByWireName(const std::array<Enum, N>& values, QString (*nameOf)(Enum), const QString& name,
    const QString& label)
{
    for (Enum value : values) {
        if (nameOf(value) == name) {
            return value;
        }
    }
    throw PdfEngineError(QStringLiteral("unknown %1 \"%2\" on the wire").arg(label, name));
}

// Splits a stream of frames (uint32 length, body; a zero length ends the
// stream) into whole answer messages as bytes arrive in any pieces.
class FrameSplitter {
public:
    // Appends chunk and returns every frame it completed, in order.
    QList<QByteArray> push(const QByteArray& chunk);
    qsizetype pendingBytes() const { return _pending.size() - _start; }

private:
    QByteArray _pending;
    qsizetype _start = 0;
};

} // namespace sheaf
