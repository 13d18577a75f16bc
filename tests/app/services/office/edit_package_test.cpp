#include "services/office/edit_package.h"

#include "app/services/office/office_fixture.h"
#include "office_edit_support.h"

namespace orvel {
namespace {

using testing::editCodeOf;
using testing::makeZip;
using testing::zipEntries;

QStringList namesOf(const QList<testing::ZipEntryFacts>& entries)
{
    QStringList names;
    for (const auto& entry : entries) {
        names << entry.name;
    }
    return names;
}

TEST(EditPackage, OpeningMapsTheReaderProblemsToEditCodes)
{
    QString detail = QStringLiteral("unset");
    EXPECT_EQ(editCodeOf([] { openEditZip(QByteArray("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1 rest", 13)); }), DocEditCode::encrypted);
    EXPECT_EQ(editCodeOf([] { openEditZip(QByteArray("not a package")); }, &detail), DocEditCode::corrupt);
    EXPECT_TRUE(detail.isEmpty());
    EXPECT_EQ(editCodeOf([] { openEditZip(QByteArray("PK\x03\x04 broken", 11)); }, &detail), DocEditCode::corrupt);
    EXPECT_FALSE(detail.isEmpty()); // libzip's reason
    const QByteArray bomb = testing::withDeclaredSizes(makeZip({{QStringLiteral("a.xml"), "<a/>"},
                                                               {QStringLiteral("b.xml"), "<b/>"}}),
                                                      0x30000000u);
    EXPECT_EQ(editCodeOf([&] { openEditZip(bomb); }), DocEditCode::corrupt);
}

// Two entries with one name cannot both be written back: refused at open,
// not at the first save.
TEST(EditPackage, DuplicateEntryNamesAreRefusedAtOpen)
{
    QByteArray twice = makeZip({{"word/document.xml", "<first/>"}, {"word/documenX.xml", "<second/>"}}, true);
    twice.replace("word/documenX.xml", "word/document.xml");
    try {
        openEditZip(twice);
        ADD_FAILURE() << "opened";
    } catch (const DocEditException& error) {
        EXPECT_EQ(error.code(), DocEditCode::unsupported);
        EXPECT_EQ(error.detail(), QStringLiteral("two entries are named word/document.xml"));
    }
}

TEST(EditPackage, ZipTextFindsEntriesLikeTheReaders)
{
    const EditPackage package = openEditZip(makeZip({{QStringLiteral("word/document.xml"), "<w:document/>"},
                                                     {QStringLiteral("big.xml"), QByteArray(11 * 1024 * 1024, 'x')}}));
    EXPECT_EQ(zipText(package, QStringLiteral("/WORD/Document.xml")), QStringLiteral("<w:document/>"));
    EXPECT_FALSE(zipText(package, QStringLiteral("word/styles.xml")));
    EXPECT_EQ(editCodeOf([&] { zipText(package, QStringLiteral("big.xml")); }), DocEditCode::tooLarge);
}

TEST(EditPackage, EncodeZipReplacesInPlaceAndCopiesTheRestAsStored)
{
    const QByteArray image(200000, '\x7f');
    const QByteArray source = makeZip({{QStringLiteral("content.xml"), "<old/>"},
                                       {QStringLiteral("styles.xml"), "<styles/>"},
                                       {QStringLiteral("mimetype"), "application/vnd.oasis.opendocument.text"},
                                       {QStringLiteral("Pictures/a.png"), image},
                                       {QStringLiteral("gone.xml"), "<gone/>"}});
    const EditPackage package = openEditZip(source);
    const QByteArray written = encodeZip(package,
                                         {{QStringLiteral("content.xml"), QByteArray("<new/>")},
                                          {QStringLiteral("gone.xml"), std::nullopt},
                                          {QStringLiteral("added.xml"), QByteArray("<added/>")}},
                                         true);
    const auto before = zipEntries(source);
    const auto after = zipEntries(written);
    EXPECT_EQ(namesOf(after), (QStringList{QStringLiteral("mimetype"), QStringLiteral("content.xml"),
                                           QStringLiteral("styles.xml"), QStringLiteral("Pictures/a.png"),
                                           QStringLiteral("added.xml")}));
    EXPECT_EQ(after[0].method, ZIP_CM_STORE);
    EXPECT_EQ(after[0].content, QByteArray("application/vnd.oasis.opendocument.text"));
    EXPECT_EQ(after[1].content, QByteArray("<new/>"));
    EXPECT_EQ(after[1].method, before[0].method);
    EXPECT_EQ(after[4].content, QByteArray("<added/>"));
    EXPECT_EQ(after[4].method, ZIP_CM_DEFLATE);
    // The untouched parts are the same stored bytes, not deflated again.
    for (auto [a, b] : {std::pair{2, 1}, std::pair{3, 3}}) {
        EXPECT_EQ(after[a].content, before[b].content);
        EXPECT_EQ(after[a].crc, before[b].crc);
        EXPECT_EQ(after[a].compressedSize, before[b].compressedSize);
        EXPECT_EQ(after[a].method, before[b].method);
    }
    // Without the flag the order stays as it was.
    const QByteArray plain = encodeZip(package, {{QStringLiteral("CONTENT.XML"), QByteArray("<x/>")}});
    const auto kept = zipEntries(plain);
    EXPECT_EQ(namesOf(kept), namesOf(before));
    EXPECT_EQ(kept[0].content, QByteArray("<x/>"));
}

TEST(EditPackage, StoredEntriesAndDirectoriesStayAsTheyWere)
{
    const QByteArray source = makeZip({{QStringLiteral("a.txt"), "stored text"}, {QStringLiteral("dir/"), {}}}, true);
    const auto after = zipEntries(encodeZip(openEditZip(source), {}));
    ASSERT_EQ(after.size(), 2);
    EXPECT_EQ(after[0].method, ZIP_CM_STORE);
    EXPECT_EQ(after[0].content, QByteArray("stored text"));
    EXPECT_EQ(after[1].name, QStringLiteral("dir/"));
}

} // namespace
} // namespace orvel
