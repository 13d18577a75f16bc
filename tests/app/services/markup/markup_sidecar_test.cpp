/*
 * Checks the hidden companions that MarkupSidecar keeps beside a library PDF: a JSON file of the
 * markup objects, a copy of the source PDF and a folder of pictures. The tests save a small
 * session, change files on disk without the sidecar's knowledge, and check what load then returns:
 * nothing if the PDF has changed or the JSON is damaged. LibraryService reaches the companions
 * through two hooks that the fixture sets, so renames, moves and deletes run through the library
 * itself.
 */
#include "services/library/library_service.h"
#include "services/markup/markup_sidecar.h"

#include "support/storage_fixture.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <functional>

using namespace orvel;
using orvel::testing::runTask;

namespace {

class MarkupSidecarTest : public orvel::testing::StorageTest {
protected:
    void SetUp() override
    {
        StorageTest::SetUp();
        library = std::make_unique<LibraryService>(storage.get(), prefs.get());
        // The tests that rename, move and delete depend on these two hooks: through them the
        // library calls the sidecar code.
        library->sidecars.relocate = &MarkupSidecar::relocateNow;
        library->sidecars.remove = &MarkupSidecar::removeNow;
        // Output and source differ in their bytes, so a test that reads a file back can tell which
        // of the two it got.
        touch(lib("PDFs/a.pdf"), "%PDF-output");
        touch(path("source.pdf"), "%PDF-source");
        touch(path("work/img1.png"), "png-bytes");
    }

    // Builds a new session on each call, with one picture and one text on page 0. The picture is
    // stored as a bare file name and found through imageDir, so imageDir must point at the folder
    // that holds img1.png.
    std::shared_ptr<MarkupSession> sessionWithPicture()
    {
        auto s = std::make_shared<MarkupSession>();
        s->add(std::make_shared<const ImageMarkup>("o0", 0, MarkupRect{0.1, 0.1, 0.3, 0.3}, 0, "img1.png", 1, 1, true));
        s->add(std::make_shared<const TextMarkup>("o1", 0, MarkupRect{0.1, 0.5, 0.6, 0.6}, "Hi", MarkupTextStyle()));
        s->imageDir = path("work");
        return s;
    }

    std::unique_ptr<LibraryService> library;
};

} // namespace

TEST_F(MarkupSidecarTest, SavedSidecarLoadsWithItsPictures)
{
    const QString out = lib("PDFs/a.pdf");
    EXPECT_EQ(QFileInfo(MarkupSidecar::jsonFor(out)).fileName(), ".a.pdf.markup.json");
    EXPECT_EQ(QFileInfo(MarkupSidecar::sourceFor(out)).fileName(), ".a.pdf.markup-source.pdf");
    EXPECT_EQ(QFileInfo(MarkupSidecar::imagesFor(out)).fileName(), ".a.pdf.markup-images");
    // A PDF without a sidecar is an ordinary case: load gives nothing and does not throw.
    EXPECT_FALSE(runTask(MarkupSidecar::load(out)));

    // A picture from an earlier state of the folder: save has to replace the folder's content, not
    // add to it.
    touch(MarkupSidecar::imagesFor(out) + "/stray.png", "x");
    runTask(MarkupSidecar::save(out, sessionWithPicture(), path("source.pdf")));
    EXPECT_FALSE(QFileInfo::exists(MarkupSidecar::imagesFor(out) + "/stray.png"));
    const auto data = runTask(MarkupSidecar::load(out));
    ASSERT_TRUE(data);
    // The loaded data names the copy beside the PDF, not the path that was handed to save.
    EXPECT_EQ(data->source, MarkupSidecar::sourceFor(out));
    EXPECT_EQ(data->session->objects().size(), 2);
    EXPECT_EQ(data->session->imageFile("img1.png"), MarkupSidecar::imagesFor(out) + "/img1.png");
    QFile source(data->source);
    ASSERT_TRUE(source.open(QIODevice::ReadOnly));
    EXPECT_EQ(source.readAll(), "%PDF-source");
}

TEST_F(MarkupSidecarTest, StaleOrDamagedSidecarsLoadAsNothing)
{
    const QString out = lib("PDFs/a.pdf");
    runTask(MarkupSidecar::save(out, sessionWithPicture(), path("source.pdf")));
    // The sidecar's own files stay as saved; a change to the PDF alone must make them stale.
    touch(out, "%PDF-output rewritten by another tool");
    EXPECT_FALSE(runTask(MarkupSidecar::load(out)));

    // Restoring the PDF and saving again makes the sidecar valid, so the next failure can come
    // only from the JSON.
    touch(out, "%PDF-output");
    runTask(MarkupSidecar::save(out, sessionWithPicture(), path("source.pdf")));
    touch(MarkupSidecar::jsonFor(out), R"({"version":1,"pages":{"0":[{"type":"image","id":"x","page":0,"rect":[0,0,1,1],"image":"../../secret","ratio":1}]}})");
    EXPECT_FALSE(runTask(MarkupSidecar::load(out)));
    // Set aside, never followed; the PDF itself is untouched.
    EXPECT_FALSE(QFileInfo::exists(MarkupSidecar::jsonFor(out)));
    EXPECT_TRUE(QFileInfo::exists(MarkupSidecar::jsonFor(out) + ".damaged"));
    QFile pdf(out);
    ASSERT_TRUE(pdf.open(QIODevice::ReadOnly));
    EXPECT_EQ(pdf.readAll(), "%PDF-output");

    // The .damaged file of the step above still exists, so this load meets a name that is already
    // taken.
    touch(MarkupSidecar::jsonFor(out), "{not json");
    EXPECT_FALSE(runTask(MarkupSidecar::load(out)));
}

TEST_F(MarkupSidecarTest, PictureNamesThatLeaveTheFolderAreNeverFollowed)
{
    MarkupSession s;
    s.imageDir = path("work");
    // The plain name must work first: "../work/img1.png" below leads to the same existing file, so
    // its refusal is about the name and not about a missing file.
    EXPECT_TRUE(s.imageFile("img1.png"));
    for (const QString& name : QStringList{"../work/img1.png", "..", ".", "a\\b", QString("img1.png") + QChar(0), QString()}) {
        EXPECT_FALSE(s.imageFile(name)) << name.toStdString();
    }
}

TEST_F(MarkupSidecarTest, LibraryRenamesMovesAndDeletesTakeTheSidecarAlong)
{
    const QString a = lib("PDFs/a.pdf");
    runTask(MarkupSidecar::save(a, sessionWithPicture(), path("source.pdf")));

    // rename gets a bare name and returns the new path, which the later steps must use.
    const QString b = runTask(library->rename(a, "b"));
    EXPECT_FALSE(QFileInfo::exists(MarkupSidecar::jsonFor(a)));
    EXPECT_FALSE(QFileInfo::exists(MarkupSidecar::sourceFor(a)));
    EXPECT_FALSE(QFileInfo::exists(MarkupSidecar::imagesFor(a)));
    ASSERT_TRUE(runTask(MarkupSidecar::load(b)));
    EXPECT_TRUE(QFileInfo::exists(MarkupSidecar::imagesFor(b) + "/img1.png"));

    const QString folder = runTask(library->createFolder("Work"));
    const QStringList moved = runTask(library->moveToFolder({b}, folder));
    ASSERT_EQ(moved.size(), 1);
    const QString c = moved.first();
    ASSERT_TRUE(runTask(MarkupSidecar::load(c)));
    EXPECT_TRUE(QFileInfo::exists(MarkupSidecar::imagesFor(c) + "/img1.png"));
    EXPECT_FALSE(QFileInfo::exists(MarkupSidecar::jsonFor(b)));

    runTask(library->deleteFile(c));
    EXPECT_FALSE(QFileInfo::exists(MarkupSidecar::jsonFor(c)));
    EXPECT_FALSE(QFileInfo::exists(MarkupSidecar::sourceFor(c)));
    EXPECT_FALSE(QFileInfo::exists(MarkupSidecar::imagesFor(c)));
    // Every listing leaves the hidden companions out.
    for (const auto& entry : runTask(library->list())) {
        EXPECT_FALSE(entry.file.name().startsWith('.'));
    }
}

// A library PDF's pictures folder that is a link to a folder elsewhere: saving,
// renaming and deleting take the link along or away, never what it points at.
TEST_F(MarkupSidecarTest, APicturesFolderThatIsALinkNeverLosesWhatItPointsAt)
{
    // The name of each action also names its PDF and its outside folder, so no case sees another's
    // files.
    const QList<std::pair<const char*, std::function<void(const QString&)>>> actions{
        {"save", [&](const QString& file) { runTask(MarkupSidecar::save(file, sessionWithPicture(), path("source.pdf"))); }},
        {"rename", [&](const QString& file) { (void)runTask(library->rename(file, "renamed")); }},
        {"delete", [&](const QString& file) { runTask(library->deleteFile(file)); }},
    };
    for (const auto& [name, act] : actions) {
        SCOPED_TRACE(name);
        const QString file = lib(QStringLiteral("PDFs/%1.pdf").arg(QLatin1String(name)));
        touch(file, "%PDF-output");
        runTask(MarkupSidecar::save(file, sessionWithPicture(), path("source.pdf")));
        const QString outside = path(QStringLiteral("outside-%1").arg(QLatin1String(name)));
        touch(outside + "/precious.png", "precious");
        // A recursive delete that followed the link would reach this nested file too.
        touch(outside + "/inner/deep.png", "deep");
        // The real folder has to go first, since QFile::link does not replace an existing entry.
        ASSERT_TRUE(QDir(MarkupSidecar::imagesFor(file)).removeRecursively());
        ASSERT_TRUE(QFile::link(outside, MarkupSidecar::imagesFor(file)));
        act(file);
        EXPECT_TRUE(QFileInfo::exists(outside + "/precious.png"));
        EXPECT_TRUE(QFileInfo::exists(outside + "/inner/deep.png"));
        // Matters for the save action: written through the link, img1.png would land in the
        // outside folder.
        EXPECT_FALSE(QFileInfo::exists(outside + "/img1.png"));
    }
}

TEST_F(MarkupSidecarTest, HostileMarkupFilesAreSetAsideAndTheNextSaveStartsClean)
{
    const QString out = lib("PDFs/a.pdf");
    const QString json = MarkupSidecar::jsonFor(out);
    // A markup file that loads (an object of a kind this version keeps as it
    // is), with room for one hostile member.
    const auto withMember = [](const QByteArray& value) {
        return R"({"version":1,"pages":{"0":[{"type":"zzz","id":"a","page":0,"rect":[0,0,1,1],"x":)" + value +
               "}]}}";
    };
    // One zero and then maxJsonValues more, so the scalars alone already exceed the cap by one.
    QByteArray manyValues = "[0";
    manyValues.reserve(2 * MarkupSidecar::maxJsonValues + 2);
    for (qsizetype i = 0; i < MarkupSidecar::maxJsonValues; ++i) {
        manyValues.append(",0");
    }
    manyValues.append(']');
    const struct {
        const char* name;
        QByteArray bytes;
    } cases[] = {
        {"larger than the cap", withMember("1") + QByteArray(MarkupSidecar::maxJsonBytes, ' ')},
        {"too many values", withMember(manyValues)},
        {"number out of range", withMember("1e999")},
        {"tiny number out of range", withMember("-1e-999")},
        {"nesting too deep", withMember(QByteArray(300, '[') + QByteArray(300, ']'))},
    };
    // Shows that the sidecar loads before any damage is done.
    runTask(MarkupSidecar::save(out, sessionWithPicture(), path("source.pdf")));
    ASSERT_TRUE(runTask(MarkupSidecar::load(out)));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        touch(json, c.bytes);
        EXPECT_FALSE(runTask(MarkupSidecar::load(out)));
        EXPECT_FALSE(QFileInfo::exists(json));
        // The size must be that of this round's bytes, so a .damaged file from the round before
        // has to be replaced.
        EXPECT_EQ(QFileInfo(json + ".damaged").size(), c.bytes.size());
        // The document goes on: a save and a load work as before.
        runTask(MarkupSidecar::save(out, sessionWithPicture(), path("source.pdf")));
        const auto data = runTask(MarkupSidecar::load(out));
        ASSERT_TRUE(data);
        EXPECT_EQ(data->session->objects().size(), 2);
    }
    // Extreme numbers that a double can still hold are accepted, so the range check refuses no
    // more than it must.
    touch(json, withMember("[1e308,-5e-324,99999999999999999999]"));
    EXPECT_TRUE(runTask(MarkupSidecar::load(out)));
}
