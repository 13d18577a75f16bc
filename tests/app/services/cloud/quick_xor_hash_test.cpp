// QuickXorHash against the published values and a bit-by-bit rendering of
// the algorithm (the Graph test service's).
#include "services/cloud/quick_xor_hash.h"

#include "cloud_fixture.h"
#include "core/file_system_error.h"
#include "graph_test_server.h"

using namespace orvel;
using namespace orvel::testing;

TEST(QuickXorHash, GivesThePublishedValues)
{
    struct Case {
        QByteArray bytes;
        const char* hash;
    };
    const Case cases[] = {
        {QByteArray(), "AAAAAAAAAAAAAAAAAAAAAAAAAAA="},
        {QByteArray("abc"), "YRDDGAAAAAAAAAAAAwAAAAAAAAA="},
    };
    for (const Case& c : cases) {
        QuickXorHash hash;
        hash.add(c.bytes);
        EXPECT_EQ(hash.close(), QString::fromLatin1(c.hash)) << c.bytes.constData();
        // The service's rendering is held to the same values, because the other tests use it as
        // their measure.
        EXPECT_EQ(TestGraphServer::quickXorHashOf(c.bytes), QString::fromLatin1(c.hash));
    }
}

TEST(QuickXorHash, AnySplitOfTheInputGivesTheSameHashAndCloseChangesNothing)
{
    const QByteArray bytes = patternBytes(100003, 7);
    const QString expected = TestGraphServer::quickXorHashOf(bytes);
    // Lengths that do not divide 100003 leave a short last piece: with 7 it is a single byte. The
    // last length adds everything at once.
    for (const qsizetype piece : {qsizetype(1), qsizetype(7), qsizetype(160), qsizetype(65536), bytes.size()}) {
        QuickXorHash hash;
        for (qsizetype at = 0; at < bytes.size(); at += piece) {
            hash.add(bytes.mid(at, piece));
        }
        EXPECT_EQ(hash.close(), expected) << piece;
        // Closing twice must give the same text, so close may not alter the running state.
        EXPECT_EQ(hash.close(), expected) << piece;
    }
    // Closing midway gives the hash of the first 500 bytes, and adding the rest afterwards still
    // leads to the hash of the whole input.
    QuickXorHash running;
    running.add(bytes.left(500));
    const QString early = running.close();
    running.add(bytes.mid(500));
    EXPECT_NE(early, expected);
    EXPECT_EQ(running.close(), expected);
}

class QuickXorHashFile : public TempDirTest { };

TEST_F(QuickXorHashFile, OfAFileReadsItInBlocks)
{
    // An empty file, the sizes around 65536 and a much longer file, so that an empty, short,
    // exactly full and barely started block all occur.
    for (const qint64 size : {qint64(0), qint64(65535), qint64(65536), qint64(65537), qint64(1000000)}) {
        const QByteArray bytes = patternBytes(size, quint32(size));
        writeBytes(path(QStringLiteral("f.bin")), bytes);
        EXPECT_EQ(QuickXorHash::ofFileSync(path(QStringLiteral("f.bin"))), TestGraphServer::quickXorHashOf(bytes))
            << size;
    }
    // An unreadable file must throw; returning the hash of empty input would hide the failure.
    EXPECT_THROW(QuickXorHash::ofFileSync(path(QStringLiteral("missing.bin"))), FileSystemError);
}
