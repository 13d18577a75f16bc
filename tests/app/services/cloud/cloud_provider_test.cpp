// The contract's shared pieces: path segments, the remote file record and
// the failures' text forms.
#include "services/cloud/cloud_provider.h"

#include "services/cloud/cloud_auth_exception.h"
#include "services/cloud/cloud_request_exception.h"

#include <QSet>

#include <gtest/gtest.h>

using namespace orvel;

// Only non-empty parts count as segments; spaces, "#" and the case of letters come back unchanged.
TEST(CloudProviderSegments, IgnoreLeadingTrailingAndDoubledSlashes)
{
    struct Case {
        const char* path;
        QStringList segments;
    };
    // The empty path and a path of slashes alone both give an empty list, not a list with one
    // empty segment.
    const Case cases[] = {
        {"Orvel/PDFs/report.pdf", {"Orvel", "PDFs", "report.pdf"}},
        {"/Orvel//PDFs/", {"Orvel", "PDFs"}},
        {"report.pdf", {"report.pdf"}},
        {"", {}},
        {"///", {}},
        {"a b/c#d", {"a b", "c#d"}},
    };
    for (const Case& c : cases) {
        // EXPECT_EQ lets the loop go on after a mismatch, and the streamed path tells which row
        // failed.
        EXPECT_EQ(CloudProvider::segments(QString::fromLatin1(c.path)), c.segments) << c.path;
    }
}

TEST(CloudFileInfo, EqualityAndHashLookAtIdSizeAndChecksumOnly)
{
    const CloudFileInfo a{QStringLiteral("id1"), 42, QStringLiteral("sum"), true};
    CloudFileInfo unsettled = a;
    // The copy differs from a in this flag alone, so the two checks below would fail if equality
    // or the hash took it in.
    unsettled.settled = false;
    EXPECT_EQ(a, unsettled);
    EXPECT_EQ(qHash(a), qHash(unsettled));
    EXPECT_NE(a, (CloudFileInfo{QStringLiteral("id2"), 42, QStringLiteral("sum"), true}));
    EXPECT_NE(a, (CloudFileInfo{QStringLiteral("id1"), 43, QStringLiteral("sum"), true}));
    EXPECT_NE(a, (CloudFileInfo{QStringLiteral("id1"), 42, QStringLiteral("other"), true}));
    // A QSet needs equality and hash to agree: with settled ignored by both, the second insert
    // finds the first and the size stays 1.
    const QSet<CloudFileInfo> set{a, unsettled};
    EXPECT_EQ(set.size(), 1);
    EXPECT_EQ(a.toString(), QStringLiteral("CloudFileInfo(id1, 42, sum, settled: true)"));
    EXPECT_EQ(unsettled.toString(), QStringLiteral("CloudFileInfo(id1, 42, sum, settled: false)"));
}

TEST(CloudFailures, HaveTheirTextForms)
{
    const CloudAuthException auth(QStringLiteral("Not signed in."));
    EXPECT_EQ(auth.toString(), QStringLiteral("CloudAuthException: Not signed in."));
    EXPECT_FALSE(auth.reconnect());
    // The second argument sets reconnect(); left out, as above, it is false.
    EXPECT_TRUE(CloudAuthException(QStringLiteral("x"), true).reconnect());
    const CloudRequestException request(0, QStringLiteral("OneDrive gave no upload address."));
    EXPECT_EQ(request.toString(), QStringLiteral("CloudRequestException(0): OneDrive gave no upload address."));
    EXPECT_EQ(request.status(), 0);
}
