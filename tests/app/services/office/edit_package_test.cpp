/*
 * Checks how an office package is opened as a zip, searched for text and written back with entries
 * replaced, dropped or added. The usual path is makeZip to openEditZip to encodeZip, after which
 * zipEntries lists the result for comparison with the source by name, method, checksum and size.
 * One archive is assembled field by field instead, with zipCrc supplying its checksums. Refusals
 * are compared as edit codes, and the detail text is checked where it tells two causes apart.
 */
#include "services/office/edit_package.h"

#include "app/services/office/office_fixture.h"
#include "office_edit_support.h"


namespace orvel {
namespace {

using testing::editCodeOf;
using testing::makeZip;
using testing::zipEntries;

// The zip format's CRC-32, bit by bit: enough for the few bytes a hand-made entry holds.
quint32 zipCrc(const QByteArray& bytes)
{
    quint32 crc = 0xffffffffu;
    for (char c : bytes) {
        // The cast keeps a byte such as 0x81 from being sign-extended, which would flip the upper
        // 24 bits as well.
        crc ^= quint8(c);
        // One step per bit, lowest first: a low bit of 1 turns 0u - 1 into an all-ones mask, so
        // the polynomial is applied; a low bit of 0 gives a zero mask and a plain shift.
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc >> 1) ^ (0xedb88320u & (0u - (crc & 1u)));
    }
    return ~crc;
}

QStringList namesOf(const QList<testing::ZipEntryFacts>& entries)
{
    // Names keep their archive order, so comparing two lists checks positions as well.
    QStringList names;
    for (const auto& entry : entries) {
        names << entry.name;
    }
    return names;
}

TEST(EditPackage, OpeningMapsTheReaderProblemsToEditCodes)
{
    QString detail = QStringLiteral("unset");
    // Not a zip either, but these leading bytes alone turn the answer from corrupt into encrypted.
    EXPECT_EQ(editCodeOf([] { openEditZip(QByteArray("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1 rest", 13)); }), DocEditCode::encrypted);
    EXPECT_EQ(editCodeOf([] { openEditZip(QByteArray("not a package")); }, &detail), DocEditCode::corrupt);
    EXPECT_TRUE(detail.isEmpty());
    // The zip signature at the start gets these bytes as far as libzip, so a reason comes back;
    // the input before had no such start and left the detail empty.
    EXPECT_EQ(editCodeOf([] { openEditZip(QByteArray("PK\x03\x04 broken", 11)); }, &detail), DocEditCode::corrupt);
    EXPECT_FALSE(detail.isEmpty()); // libzip's reason
    // The real contents are four bytes each; the declared size of 0x30000000 bytes, 768 MiB, is
    // what gets the package refused.
    const QByteArray bomb = testing::withDeclaredSizes(makeZip({{QStringLiteral("a.xml"), "<a/>"},
                                                               {QStringLiteral("b.xml"), "<b/>"}}),
                                                      0x30000000u);
    EXPECT_EQ(editCodeOf([&] { openEditZip(bomb); }), DocEditCode::corrupt);
}

// Two entries with one name cannot both be written back: refused at open,
// not at the first save.
TEST(EditPackage, DuplicateEntryNamesAreRefusedAtOpen)
{
    // The placeholder name has the same length as the real one, so the replacement below, which
    // hits every occurrence, leaves all offsets and lengths in the archive valid. The checksums
    // cover contents, not names, and stay right too.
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
    // Lookup ignores case and a leading slash.
    EXPECT_EQ(zipText(package, QStringLiteral("/WORD/Document.xml")), QStringLiteral("<w:document/>"));
    // An absent entry is an empty result, not an error.
    EXPECT_FALSE(zipText(package, QStringLiteral("word/styles.xml")));
    // The package opened without complaint; the size of an entry counts only once its text is
    // asked for.
    EXPECT_EQ(editCodeOf([&] { zipText(package, QStringLiteral("big.xml")); }), DocEditCode::tooLarge);
}

TEST(EditPackage, EncodeZipReplacesInPlaceAndCopiesTheRestAsStored)
{
    const QByteArray image(200000, '\x7f');
    // The mimetype entry stands third on purpose, so that its move to the front can be seen.
    const QByteArray source = makeZip({{QStringLiteral("content.xml"), "<old/>"},
                                       {QStringLiteral("styles.xml"), "<styles/>"},
                                       {QStringLiteral("mimetype"), "application/vnd.oasis.opendocument.text"},
                                       {QStringLiteral("Pictures/a.png"), image},
                                       {QStringLiteral("gone.xml"), "<gone/>"}});
    const EditPackage package = openEditZip(source);
    // Bytes replace an entry or, under a new name, append one; nullopt drops the entry. The final
    // true moves mimetype to the front, where OpenDocument expects it.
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
    // A replaced entry keeps its old compression method, while an added one is deflated.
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
    // The capitalised name hit content.xml without renaming it. gone.xml is listed again, so the
    // earlier encodeZip left the package itself unchanged.
    EXPECT_EQ(namesOf(kept), namesOf(before));
    EXPECT_EQ(kept[0].content, QByteArray("<x/>"));
}

TEST(EditPackage, StoredEntriesAndDirectoriesStayAsTheyWere)
{
    // A name ending in a slash is a directory entry; the empty change list below must carry it
    // over.
    const QByteArray source = makeZip({{QStringLiteral("a.txt"), "stored text"}, {QStringLiteral("dir/"), {}}}, true);
    const auto after = zipEntries(encodeZip(openEditZip(source), {}));
    ASSERT_EQ(after.size(), 2);
    EXPECT_EQ(after[0].method, ZIP_CM_STORE);
    EXPECT_EQ(after[0].content, QByteArray("stored text"));
    EXPECT_EQ(after[1].name, QStringLiteral("dir/"));
}

// An entry named in the old code page with its Unicode name in an extra
// field (as older Windows zippers write): a rewrite keeps the Unicode name,
// now as a UTF-8 name that readers without the extra field see too.
TEST(EditPackage, AUnicodePathFieldSurvivesARewriteAsTheEntrysName)
{
    const QByteArray unicodeName = QStringLiteral("custom/\u00fcn\u00efcode.xml").toUtf8();
    // The literal is split because a hex escape takes every hex digit that follows, so the c of
    // code would be read as part of \x8b.
    const QByteArray oldName = QByteArray("custom/\x81n\x8b" "code.xml"); // the same name in code page 437
    const QByteArray data("<x/>");
    // Zip fields are little-endian: the low byte goes first, and le32 writes its low half first.
    auto le16 = [](QByteArray& out, quint32 v) { out.append(char(v & 0xff)).append(char((v >> 8) & 0xff)); };
    auto le32 = [&](QByteArray& out, quint32 v) { le16(out, v & 0xffff); le16(out, v >> 16); };
    const quint32 dataCrc = zipCrc(data);
    QByteArray extra;
    // Extra field 0x7075 is the Unicode path field: a version byte, the CRC-32 of the name in the
    // header, then the UTF-8 name. Its length is therefore 5 plus the name.
    le16(extra, 0x7075);
    le16(extra, quint32(5 + unicodeName.size()));
    extra.append('\x01');
    // The checksum must be that of the old name; readers use it to tell whether the field still
    // belongs to the header's name.
    le32(extra, zipCrc(oldName));
    extra.append(unicodeName);
    QByteArray local;
    for (quint32 v : {0x04034b50u}) le32(local, v);
    // Version needed, flags, method, time and date. Zero flags mean the name is not declared as
    // UTF-8, and method 0 means stored, so both sizes that follow equal data.size().
    for (quint32 v : {20u, 0u, 0u, 0u, 0u}) le16(local, v);
    for (quint32 v : {dataCrc, quint32(data.size()), quint32(data.size())}) le32(local, v);
    le16(local, quint32(oldName.size()));
    le16(local, quint32(extra.size()));
    local += oldName + extra + data;
    QByteArray central;
    le32(central, 0x02014b50u);
    // Version made by, version needed, flags, method, time and date.
    for (quint32 v : {20u, 20u, 0u, 0u, 0u, 0u}) le16(central, v);
    for (quint32 v : {dataCrc, quint32(data.size()), quint32(data.size())}) le32(central, v);
    // Name length, extra length, comment length, starting disk and internal attributes.
    for (quint32 v : {quint32(oldName.size()), quint32(extra.size()), 0u, 0u, 0u}) le16(central, v);
    le32(central, 0);
    // Offset of the local header: zero, because the entry starts the archive. The zero before it
    // is the external attributes.
    le32(central, 0);
    central += oldName + extra;
    QByteArray end;
    le32(end, 0x06054b50u);
    // Two disk numbers, then the entry count on this disk and in total.
    for (quint32 v : {0u, 0u, 1u, 1u}) le16(end, v);
    le32(end, quint32(central.size()));
    // The central directory begins right after the local part, so its offset is that part's size.
    le32(end, quint32(local.size()));
    le16(end, 0);
    const QByteArray source = local + central + end;

    const QByteArray written = encodeZip(openEditZip(source), {{QStringLiteral("other.xml"), QByteArray("<o/>")}});
    const auto after = zipEntries(written);
    ASSERT_EQ(after.size(), 2);
    EXPECT_EQ(after[0].name, QString::fromUtf8(unicodeName));
    EXPECT_EQ(after[0].content, data);
    // The central directory names it in UTF-8 with the UTF-8 flag set.
    bool found = false;
    for (qsizetype at = written.indexOf(QByteArray("PK\x01\x02", 4)); at >= 0;
         at = written.indexOf(QByteArray("PK\x01\x02", 4), at + 4)) {
        // A central header keeps the name length at offset 28 and the name itself at 46, after its
        // fixed part.
        const int nameLength = quint8(written[at + 28]) | (quint8(written[at + 29]) << 8);
        if (written.mid(at + 46, nameLength) != unicodeName)
            continue;
        found = true;
        // The flags sit at offsets 8 and 9; bit 11, the UTF-8 flag, lies in the upper byte.
        EXPECT_TRUE((quint8(written[at + 9]) << 8) & 0x0800);
    }
    // Without this the test would pass when no header matched and the loop checked nothing.
    EXPECT_TRUE(found);
}

} // namespace
} // namespace orvel
