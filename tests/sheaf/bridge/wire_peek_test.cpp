/*
 * Checks the functions that read or replace a message's op and handle id directly in its encoded
 * bytes, without decoding the rest. Messages are built with the real encoder, and rewritten
 * answers go through the real decoder to show that the other fields survive.
 */
#include "bridge/protocol/wire_codec.h"
#include "bridge/wire_peek.h"

#include <gtest/gtest.h>

using namespace sheaf;

namespace {
// Makes a successful response out of a request with an empty op: one byte stands ahead of the
// fields, and it is overwritten with 1. An error starts with 0 instead, and a cancelled answer is
// the single byte 2.
QByteArray answer(const WireMap& fields)
{
    QByteArray bytes = encodeRequest(QString(), fields);
    bytes[0] = 1;
    return bytes;
}
} // namespace

TEST(WirePeek, RequestOpAndHandle)
{
    const QByteArray request = encodeRequest("docDispose", WireMap{{"handleId", 5}});
    EXPECT_EQ(peekRequestOp(request), QString("docDispose"));
    EXPECT_EQ(peekRequestHandleId(request), 5);
    const QByteArray rewritten = rewriteRequestHandleId(request, 77);
    EXPECT_EQ(peekRequestHandleId(rewritten), 77);
    EXPECT_EQ(peekRequestHandleId(request), 5) << "the argument is unchanged";
    EXPECT_EQ(peekRequestOp(QByteArray()), std::nullopt);
    // The first byte announces five characters and only two follow, so there is no op to return.
    EXPECT_EQ(peekRequestOp(QByteArray("\x05op", 3)), std::nullopt);
    EXPECT_EQ(peekRequestHandleId(encodeRequest("open", WireMap{{"sourceLength", 10}})), std::nullopt);
}

TEST(WirePeek, ResponseScanMeasuresFieldsBeforeTheHandle)
{
    // Field order matters, since the scan stops at the handle: in the first case the list of maps
    // comes after it and does no harm, while ahead of it the same kind of field ends the scan.
    struct Case {
        WireMap fields;
        std::optional<qint32> expected;
    } cases[] = {
        {WireMap{{"handleId", 5}, {"pages", WireMapList{WireMap{{"index", 0}}}}}, 5},
        {WireMap{{"list", WireIntList{1, 2, 3}}, {"reals", WireDoubleList{1.5}}, {"s", "text"}, {"b", true},
             {"handleId", 9}},
            9},
        {WireMap{{"handleId", qint64(5000000000LL)}}, std::nullopt}, // tag 2 is no handle id
        {WireMap{{"pages", WireMapList{}}, {"handleId", 5}}, std::nullopt}, // tag 10 ends the scan
        {WireMap{{"names", QStringList{"a"}}, {"handleId", 5}}, std::nullopt}, // tag 9 too
    };
    for (const auto& c : cases) {
        EXPECT_EQ(peekResponseHandleId(answer(c.fields)), c.expected);
    }
    const QByteArray rewritten = rewriteResponseHandleId(answer(WireMap{{"handleId", 5}, {"pageCount", 3}}), 1);
    EXPECT_EQ(decodeResponse(rewritten), (WireMap{{"handleId", 1}, {"pageCount", 3}}));
    // Errors and short or truncated messages have no handle and rewrite to themselves.
    const QByteArray error = QByteArray::fromHex("0003000000616263");
    EXPECT_EQ(peekResponseHandleId(error), std::nullopt);
    EXPECT_EQ(rewriteResponseHandleId(error, 3), error);
    QByteArray truncated = answer(WireMap{{"handleId", 5}});
    // Cuts the last byte off the handle's value, so finding the key is not enough: the whole value
    // must be there.
    truncated.chop(1);
    EXPECT_EQ(peekResponseHandleId(truncated), std::nullopt);
    EXPECT_EQ(buildCancelledResponse(), QByteArray(1, char(2)));
}
