#include "office_fixture.h"
#include "core/file_system_error.h"
#include "services/office/office_zip.h"

#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <functional>

namespace orvel {
namespace {

using namespace orvel::testing;

TEST(OfficeZip, RefusesContainersAndNonZips)
{
    const QByteArray signature("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1", 8);
    EXPECT_TRUE(looksEncryptedContainer(signature));
    EXPECT_EQ(problemOf([&] { openOfficeZip(signature); }), OfficePreviewProblem::encrypted);
    EXPECT_EQ(problemOf([&] { openOfficeZip(signature.left(7)); }), OfficePreviewProblem::corrupt);
    EXPECT_EQ(problemOf([] { openOfficeZip("PKx"); }), OfficePreviewProblem::corrupt);
    try {
        openOfficeZip("PKxy");
        FAIL();
    } catch (const OfficePreviewException& error) {
        EXPECT_EQ(error.problem(), OfficePreviewProblem::corrupt);
        EXPECT_TRUE(error.causeText().has_value()); // the ZIP reader's own error
        EXPECT_TRUE(error.toString().startsWith("OfficePreviewException(OfficePreviewProblem.corrupt: "));
    }
    EXPECT_EQ(OfficePreviewException(OfficePreviewProblem::failed).toString(),
              "OfficePreviewException(OfficePreviewProblem.failed)");
}

TEST(OfficeZip, JudgesThePackageByDeclaredSizes)
{
    // Two entries declaring 512 MiB each: exactly 1 GiB passes, and the
    // entries are refused by their declared size before anything inflates.
    const QByteArray zip = makeZip({{"a.xml", "<a/>"}, {"b.xml", "<b/>"}});
    const auto package = openOfficeZip(withDeclaredSizes(zip, 536870912));
    EXPECT_EQ(problemOf([&] { package.textOf("a.xml"); }), OfficePreviewProblem::failed);
    EXPECT_EQ(problemOf([&] { openOfficeZip(withDeclaredSizes(zip, 536870913)); }), OfficePreviewProblem::failed);
}

TEST(OfficeZip, FindsEntriesIgnoringCaseButNeverDirectories)
{
    const auto package = openOfficeZip(makeZip({{"Dir/", ""}, {"content.xml", "<x/>"}, {"CONTENT.XML", "<second/>"}}));
    ASSERT_TRUE(package.entry("//Content.XML"));
    EXPECT_EQ(package.textOf("/content.xml").value(), "<x/>"); // the first of the name wins
    EXPECT_FALSE(package.entry("Dir/"));
    EXPECT_FALSE(package.entry("dir\\content.xml"));
    EXPECT_FALSE(package.textOf("missing.xml"));
}

// Packages the office suite reads in its own way: of two entries with one
// name it shows the last, an entry named with a leading "/" (or an empty step)
// it files as the part of its name's last step in the folders before, and of
// two archives one after the other the one whose directory ends the file. The
// viewer reads them alike; where two names are one part the suite's choice is
// not fixed by the file, so the part is refused.
TEST(OfficeZip, AmbiguousPackagesReadAsTheSuiteReadsThem)
{
    QByteArray twice = makeZip({{"content.xml", "<first/>"}, {"contenX.xml", "<second/>"}}, true);
    twice.replace("contenX.xml", "content.xml");
    const auto duplicated = openOfficeZip(twice);
    EXPECT_EQ(duplicated.textOf("content.xml").value(), "<second/>");
    EXPECT_EQ(duplicated.duplicateName(), QStringLiteral("content.xml"));
    EXPECT_FALSE(openOfficeZip(makeZip({{"content.xml", "<x/>"}})).duplicateName());

    const struct {
        ZipParts parts;
        QString part;
        std::optional<QByteArray> text; // none: refused
    } cases[] = {
        {{{"word/document.xml", "<plain/>"}, {"/word/document.xml", "<slashed/>"}}, "word/document.xml", "<plain/>"},
        {{{"word/document.xml", "<plain/>"}, {"/word/document.xml", "<slashed/>"}}, "document.xml", "<slashed/>"},
        {{{"/content.xml", "<slashed/>"}}, "content.xml", "<slashed/>"},
        {{{"//content.xml", "<slashed/>"}}, "/content.xml", "<slashed/>"},
        {{{"word//document.xml", "<doubled/>"}}, "word/document.xml", "<doubled/>"},
        {{{"a//b/c.xml", "<cut/>"}}, "a/c.xml", "<cut/>"},
        {{{"content.xml", "<plain/>"}, {"/content.xml", "<slashed/>"}}, "content.xml", std::nullopt},
        {{{"/content.xml", "<slashed/>"}, {"content.xml", "<plain/>"}}, "CONTENT.xml", std::nullopt},
        {{{"content.xml", "<plain/>"}, {"/x/content.xml", "<slashed/>"}}, "content.xml", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.parts.last().first.toStdString() + " as " + c.part.toStdString());
        const auto package = openOfficeZip(makeZip(c.parts));
        if (c.text) {
            EXPECT_EQ(package.textOf(c.part), QString::fromUtf8(*c.text));
        } else {
            EXPECT_EQ(problemOf([&] { package.textOf(c.part); }), OfficePreviewProblem::corrupt);
            EXPECT_EQ(package.duplicateName(), QStringLiteral("content.xml"));
        }
    }
    EXPECT_FALSE(openOfficeZip(makeZip({{"/word/document.xml", "<x/>"}})).entry("word/document.xml"));

    const QByteArray concatenated = makeZip({{"content.xml", "<earlier/>"}}) + makeZip({{"content.xml", "<later/>"}});
    try {
        EXPECT_EQ(openOfficeZip(concatenated).textOf("content.xml").value(), "<later/>");
    } catch (const OfficePreviewException& error) {
        ADD_FAILURE() << error.toString().toStdString();
    }
}

TEST(OfficeZip, BoundsPartsByTheirRealSize)
{
    const QByteArray limit(10485760, 'a');
    const auto package = openOfficeZip(makeZip({{"exact.xml", limit}, {"over.xml", limit + "b"}, {"big.xml", QByteArray(20971520, 'c')}}));
    EXPECT_EQ(package.textOf("exact.xml")->size(), limit.size());
    EXPECT_EQ(problemOf([&] { package.textOf("over.xml"); }), OfficePreviewProblem::failed);
    const auto prefix = package.bytesPrefixOf("big.xml");
    ASSERT_TRUE(prefix);
    EXPECT_EQ(prefix->first.size(), 10485760);
    EXPECT_TRUE(prefix->second);

    // A zip bomb that declares a small size but inflates far past it.
    const QByteArray bomb = withDeclaredSizes(makeZip({{"content.xml", QByteArray(30 * 1024 * 1024, ' ')}}), 100);
    EXPECT_EQ(problemOf([&] { openOfficeZip(bomb).textOf("content.xml"); }), OfficePreviewProblem::failed);
}

class ViewerFile : public TempDirTest {};

TEST_F(ViewerFile, ReadsUpToFiftyMebibytes)
{
    QFile file(path("a.bin"));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.resize(52428800);
    file.close();
    EXPECT_EQ(readViewerFile(path("a.bin")).size(), 52428800);
    file.resize(52428801);
    EXPECT_EQ(problemOf([&] { readViewerFile(path("a.bin")); }), OfficePreviewProblem::failed);
    EXPECT_THROW(readViewerFile(path("missing.bin")), FileSystemError);
}

} // namespace
} // namespace orvel
