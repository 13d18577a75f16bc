/*
 * Checks the ordered list of open files and the holder of the current one. Each test builds fresh
 * objects and attaches a QSignalSpy to their changed signal, so it compares both the resulting
 * state and the number of notifications: a call that alters nothing has to stay silent. Only the
 * last test reaches the shared instances, and it expects the shared list to be empty at that
 * point.
 */
#include "ui/workspace/open_documents.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

using namespace orvel;

TEST(OpenDocuments, AddKeepsOnePlacePerExactPath)
{
    OpenDocuments docs;
    QSignalSpy spy(&docs, &OpenDocuments::changed);
    docs.add("/d/a.pdf");
    docs.add("/d/b.pdf");
    docs.add("/d/a.pdf");
    docs.add("/d/A.pdf");
    EXPECT_EQ(docs.files(), QStringList({"/d/a.pdf", "/d/b.pdf", "/d/A.pdf"}));
    // Four adds but three signals: the second /d/a.pdf is already listed, while /d/A.pdf differs
    // in case and counts as another file.
    EXPECT_EQ(spy.count(), 3);
    EXPECT_TRUE(docs.contains("/d/A.pdf"));
    EXPECT_FALSE(docs.contains("/d/c.pdf"));
}

TEST(OpenDocuments, RemoveGivesTheNeighbour)
{
    struct Case {
        QStringList tabs;
        QString removed;
        std::optional<QString> neighbour;
        int notified;
    };
    // The file that follows takes over; the last one hands over to the file before it. The two
    // nullopt rows differ only in their count: removing the sole file notifies, removing an
    // unknown one does not.
    const QList<Case> cases = {
        {{"a", "b", "c"}, "b", "c", 1},
        {{"a", "b", "c"}, "c", "b", 1},
        {{"a", "b", "c"}, "a", "b", 1},
        {{"a"}, "a", std::nullopt, 1},
        {{"a", "b"}, "x", std::nullopt, 0},
    };
    for (const Case& c : cases) {
        OpenDocuments docs;
        for (const QString& f : c.tabs) {
            docs.add(f);
        }
        const QStringList before = docs.files();
        // Attached after the adds, so only the signal from remove is counted.
        QSignalSpy spy(&docs, &OpenDocuments::changed);
        EXPECT_EQ(docs.remove(c.removed), c.neighbour) << c.removed.toStdString();
        EXPECT_EQ(spy.count(), c.notified) << c.removed.toStdString();
        // A copy taken before still lists the removed file.
        EXPECT_EQ(before, c.tabs);
    }
}

TEST(OpenDocuments, ReplaceKeepsThePlaceAndOneTabPerFile)
{
    // Replacing b by c, already open, drops b's place instead of listing c twice. An unknown old
    // name appends the fresh one, unless that is open too.
    const struct {
        QString old;
        QString fresh;
        QStringList after;
        int notified;
    } cases[] = {
        {"b", "x", {"a", "x", "c"}, 1}, {"b", "c", {"a", "c"}, 1},      {"z", "x", {"a", "b", "c", "x"}, 1},
        {"b", "b", {"a", "b", "c"}, 0}, {"z", "a", {"a", "b", "c"}, 0},
    };
    for (const auto& c : cases) {
        OpenDocuments docs;
        for (const char* f : {"a", "b", "c"}) {
            docs.add(f);
        }
        QSignalSpy spy(&docs, &OpenDocuments::changed);
        docs.replace(c.old, c.fresh);
        EXPECT_EQ(docs.files(), c.after) << c.old.toStdString() << " by " << c.fresh.toStdString();
        EXPECT_EQ(spy.count(), c.notified) << c.old.toStdString() << " by " << c.fresh.toStdString();
    }
}

TEST(DesktopCurrentFile, NotifiesOnlyOnChange)
{
    DesktopCurrentFile current;
    QSignalSpy spy(&current, &DesktopCurrentFile::changed);
    EXPECT_FALSE(current.value().has_value());
    current.set(QStringLiteral("/d/a.pdf"));
    current.set(QStringLiteral("/d/a.pdf"));
    current.set(std::nullopt);
    // The repeated path is silent, and clearing to nullopt counts as a change.
    EXPECT_EQ(spy.count(), 2);
    EXPECT_EQ(&desktopCurrentFile(), &desktopCurrentFile());
    EXPECT_TRUE(openDocuments().files().isEmpty());
}
