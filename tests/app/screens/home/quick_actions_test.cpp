/*
 * Runs quickActionsFor over a table of library lists and checks which shortcuts come back, in
 * which order and with which file attached. Compressing needs a PDF of at least 5 MiB and takes
 * the largest, while signing takes the newest PDF of whatever size. Merging is expected in each
 * case, without a file.
 */
#include "screens/home/quick_actions.h"

#include "l10n/app_localizations.h"
#include "l10n/locale.h"

#include <gtest/gtest.h>

using namespace orvel;

namespace {

// The path is text only and no other field is set, so a file's place in the list is what marks it
// as newer.
LibraryFile file(const QString& name, qint64 size)
{
    LibraryFile f;
    f.file = QStringLiteral("/lib/PDFs/") + name;
    f.size = size;
    return f;
}

} // namespace

TEST(QuickActions, FollowTheLargestAndNewestPdf)
{
    const auto l10n = lookupAppLocalizations(Locale(QStringLiteral("en")));
    struct Case {
        const char* name;
        QList<LibraryFile> files; // newest first
        std::optional<QString> compress;
        std::optional<QString> sign;
    };
    const Case cases[] = {
        {"empty library", {}, std::nullopt, std::nullopt},
        {"exactly 5 MiB", {file("a.pdf", 5242880)}, "/lib/PDFs/a.pdf", "/lib/PDFs/a.pdf"},
        {"one byte less", {file("a.pdf", 5242879)}, std::nullopt, "/lib/PDFs/a.pdf"},
        {"equal sizes: the newer", {file("new.pdf", 6000000), file("old.pdf", 6000000)}, "/lib/PDFs/new.pdf",
            "/lib/PDFs/new.pdf"},
        {"images do not count", {file("big.png", 9000000), file("b.pdf", 10), file("c.pdf", 7000000)},
            "/lib/PDFs/c.pdf", "/lib/PDFs/b.pdf"},
        {"no pdf at all", {file("x.docx", 9000000)}, std::nullopt, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QList<QuickAction> actions = quickActionsFor(c.files, *l10n);
        // An expected compress action takes index 0 and pushes merge and sign to 1 and 2; without
        // it they sit at 0 and 1.
        const int offset = c.compress ? 1 : 0;
        ASSERT_EQ(actions.size(), 2 + offset);
        if (c.compress) {
            EXPECT_EQ(actions[0].tool, ToolId::compressPdf);
            EXPECT_EQ(actions[0].file, c.compress);
            EXPECT_EQ(actions[0].title, QStringLiteral("Compress a large PDF"));
        }
        EXPECT_EQ(actions[offset].tool, ToolId::mergePdf);
        EXPECT_FALSE(actions[offset].file.has_value());
        EXPECT_EQ(actions[offset + 1].tool, ToolId::signPdf);
        EXPECT_EQ(actions[offset + 1].file, c.sign);
    }
    const QList<QuickAction> one = quickActionsFor({file("Report.pdf", 5242880)}, *l10n);
    // 5242880 / 1048576 = 5, so the subtitle counts in units of 1024 * 1024 bytes.
    EXPECT_EQ(one[0].subtitle, QStringLiteral("Report.pdf is 5.00 MB"));
}
