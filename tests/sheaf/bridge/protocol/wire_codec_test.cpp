#include "bridge/protocol/wire_codec.h"
#include "sheaf/types/pdf_enums.h"

#include <gtest/gtest.h>

using namespace sheaf;

namespace {
QByteArray hex(const char* text)
{
    return QByteArray::fromHex(QByteArray(text).replace(' ', ""));
}

// The bytes of one success answer holding the given fields.
QByteArray answer(const WireMap& fields)
{
    // A request with an empty name is "00" + fields; an answer is "01" + fields.
    QByteArray bytes = encodeRequest(QString(), fields);
    bytes[0] = 1;
    return bytes;
}
} // namespace

TEST(WireCodec, OpenRequestMatchesTheKnownBytes)
{
    WireMap fields;
    fields.append("sourceLength", 1234).append("password", nullptr);
    EXPECT_EQ(encodeRequest("open", fields), hex("04 6f 70 65 6e 01 00 0c 73 6f 75 72 63 65 4c 65 6e 67 74 68 01 d2 04 00 00"));
}

TEST(WireCodec, IntegersPickTheirTagByMagnitude)
{
    struct Case {
        qint64 value;
        int tag;
    } cases[] = {{2147483647, 1}, {-2147483647, 1}, {0, 1}, {2147483648LL, 2}, {-2147483648LL, 2}, {5000000000LL, 2}};
    for (const auto& c : cases) {
        const QByteArray bytes = encodeRequest("x", WireMap{{"v", c.value}});
        // op len, 'x', count(2), key len, 'v', tag
        ASSERT_GE(bytes.size(), 7);
        EXPECT_EQ(int(bytes[6]), c.tag) << c.value;
        const WireMap back = decodeResponse(answer(WireMap{{"v", c.value}}));
        EXPECT_EQ(*back.find("v")->get<qint64>(), c.value);
    }
    EXPECT_EQ(encodeRequest("x", WireMap{{"v", 5000000000LL}}).mid(7), hex("00 f2 05 2a 01 00 00 00"));
}

TEST(WireCodec, NullFieldsAndEmptyListsEncode)
{
    EXPECT_EQ(encodeRequest("a", WireMap{{"p", nullptr}, {"q", nullptr}}), hex("01 61 00 00"));
    EXPECT_EQ(encodeRequest("a", WireMap{{"l", WireIntList{}}}), hex("01 61 01 00 01 6c 07 00 00 00 00"));
}

TEST(WireCodec, EveryKindRoundTrips)
{
    WireMap nested{{"index", 3}, {"width", 612.5}};
    WireMap fields;
    fields.append("i", 7)
        .append("big", qint64(-9000000000LL))
        .append("d", 2.25)
        .append("b", true)
        .append("s", QStringLiteral("grüße"))
        .append("bytes", QByteArray("\x00\x01\x02", 3))
        .append("ints", WireIntList{1, -2, 3})
        .append("reals", WireDoubleList{0.5, -1.5})
        .append("texts", QStringList{"a", "", "ü"})
        .append("maps", WireMapList{nested, WireMap{}});
    const WireMap back = decodeResponse(answer(fields));
    EXPECT_EQ(back, fields);
}

TEST(WireCodec, SpecialAnswers)
{
    EXPECT_THROW(decodeResponse(hex("02")), PdfCancelled);
    EXPECT_EQ(decodeResponse(QByteArray()), (WireMap{{"error", "empty response"}}));
    EXPECT_TRUE(decodeResponse(hex("01 00 00")).isEmpty());
    EXPECT_EQ(decodeResponse(hex("00 03 00 00 00 61 62 63")), (WireMap{{"error", "abc"}}));
    // Any status other than 0 and 2 reads as success.
    EXPECT_TRUE(decodeResponse(hex("07 00 00")).isEmpty());
}

TEST(WireCodec, MalformedAnswersFailWithFormatErrors)
{
    const char* cases[] = {
        "01 00",                      // truncated count
        "01 01 00 01 61 05 09 00 00 00 61", // string runs past the end
        "00 05 00 00 00 61",          // error text truncated
        "01 01 00 01 61 05 01 00 00 00 ff", // invalid UTF-8
        "01 01 00 01 61 0a 01 00 00 00 09 00 00 00 00", // nested map length past the end
    };
    for (const char* c : cases) {
        EXPECT_THROW(decodeResponse(hex(c)), WireFormatError) << c;
    }
}

TEST(WireCodec, UnknownTagsReadAsNullAndDuplicatesReplace)
{
    // field "a" with tag 42 (null, nothing consumed) is the last field.
    EXPECT_TRUE(decodeResponse(hex("01 01 00 01 61 2a")).find("a")->isNull());
    const WireMap m = decodeResponse(hex("01 02 00 01 61 01 01 00 00 00 01 61 01 02 00 00 00"));
    EXPECT_EQ(m.size(), 1);
    EXPECT_EQ(*m.find("a")->get<qint64>(), 2);
}

TEST(WireCodec, EnumLookupIsExactAndNamesTheLabel)
{
    EXPECT_EQ(enumByWireName(pdfImageActionValues, &wireName, QString("downsampled"), "action"),
        PdfImageAction::downsampled);
    EXPECT_EQ(enumByWireName(pdfChromaSubsamplingValues, &wireName, QString("auto"), "chroma"),
        PdfChromaSubsampling::automatic);
    try {
        enumByWireName(pdfImageActionValues, &wireName, QString("Kept"), "action");
        FAIL();
    } catch (const PdfEngineError& e) {
        EXPECT_EQ(e.message(), QString("unknown action \"Kept\" on the wire"));
    }
}

TEST(FrameSplitter, FramesSurviveAnySplit)
{
    const QByteArray stream = hex("05 00 00 00 01 00 00 aa bb 00 00 00 00");
    FrameSplitter oneByOne;
    QList<QByteArray> frames;
    for (char c : stream) {
        frames += oneByOne.push(QByteArray(1, c));
    }
    ASSERT_EQ(frames.size(), 1);
    EXPECT_EQ(frames[0], hex("01 00 00 aa bb"));

    FrameSplitter whole;
    const QByteArray two = hex("03 00 00 00 01 00 00 02 00 00 00 02 00 00 00 00 00");
    EXPECT_EQ(whole.push(two).size(), 2);
    EXPECT_EQ(whole.pendingBytes(), 0);

    FrameSplitter partial;
    EXPECT_TRUE(partial.push(hex("03 00")).isEmpty());
    EXPECT_TRUE(partial.push(hex("00 00 01 00")).isEmpty());
    EXPECT_EQ(partial.push(hex("00")).size(), 1);
}

namespace {
QByteArray framed(const QByteArray& body)
{
    QByteArray out(4, 0);
    const quint32 n = quint32(body.size());
    for (int i = 0; i < 4; ++i) {
        out[i] = char((n >> (8 * i)) & 0xff);
    }
    return out + body;
}

QByteArray pattern(qsizetype size, int seed)
{
    QByteArray bytes(size, Qt::Uninitialized);
    for (qsizetype i = 0; i < size; ++i) {
        bytes[i] = char((i * 31 + seed) & 0xff);
    }
    return bytes;
}
} // namespace

// Large frames (a page's rows) leave the splitter as the buffer they were
// gathered in: whatever follows them in the same chunk, a small frame, the
// start of the next one or the end mark, must still come out right.
TEST(FrameSplitter, LargeFramesAndWhatFollowsThemSurviveAnySplit)
{
    const QByteArray big = pattern(300 * 1024, 1);
    const QByteArray small = pattern(10, 2);
    const QByteArray other = pattern(70 * 1024, 3);
    const QByteArray stream = framed(big) + framed(small) + framed(other) + framed(big) + QByteArray(4, 0);
    for (const qsizetype chunk : {qsizetype(1) << 20, qsizetype(64 * 1024), qsizetype(100 * 1024 + 3), qsizetype(7)}) {
        FrameSplitter splitter;
        QList<QByteArray> frames;
        for (qsizetype at = 0; at < stream.size(); at += chunk) {
            frames +=
                splitter.push(QByteArray::fromRawData(stream.constData() + at, std::min(chunk, stream.size() - at)));
        }
        ASSERT_EQ(frames.size(), 4) << chunk;
        EXPECT_EQ(frames[0], big) << chunk;
        EXPECT_EQ(frames[1], small) << chunk;
        EXPECT_EQ(frames[2], other) << chunk;
        EXPECT_EQ(frames[3], big) << chunk;
        EXPECT_EQ(splitter.pendingBytes(), 0) << chunk;
    }
}

// An answer no one else holds gives its large last field without a copy;
// one still shared, a small field or one that does not end the answer is
// copied. Each decodes to the same fields either way.
TEST(WireCodec, AnOwnedAnswersLargeLastFieldIsTheAnswerItself)
{
    const QByteArray rows = pattern(200 * 1024, 4);
    WireMap fields;
    fields.append("width", 7).append("data", rows);
    const QByteArray bytes = answer(fields);

    QByteArray owned = bytes;
    owned.detach();
    const char* start = owned.constData();
    const WireMap taken = decodeResponse(std::move(owned));
    EXPECT_EQ(taken, decodeResponse(bytes));
    const QByteArray data = *taken.find("data")->get<QByteArray>();
    EXPECT_EQ(data, rows);
    EXPECT_EQ(data.constData(), start + (bytes.size() - rows.size())) << "the answer's own bytes";

    QByteArray shared = bytes;
    const WireMap copied = decodeResponse(std::move(shared));
    EXPECT_EQ(copied, decodeResponse(bytes));
    EXPECT_EQ(bytes, answer(fields)) << "a shared answer is left as it was";

    WireMap notLast;
    notLast.append("data", rows).append("width", 7);
    QByteArray second = answer(notLast);
    second.detach();
    EXPECT_EQ(*decodeResponse(std::move(second)).find("data")->get<QByteArray>(), rows);
}
