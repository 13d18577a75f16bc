/*
 * Drives the file selector's open, save and folder dialogs as a user would and checks what reaches
 * the callbacks. Each test asks the selector for a dialog, finds the one on screen, reads or
 * changes it, then accepts or rejects it and waits for the answer. A dialog must be closed before
 * the next one is asked for, since it is looked up by being visible. Layout direction, translators
 * and environment variables belong to the whole process, so the tests that change them put them
 * back. The temporary folder of the fixture holds the files they choose from.
 */
#include "plugins/qt_file_selector.h"

#include "support/run_task.h"
#include "visible_dialog.h"
#include "support/temp_dir.h"

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QHeaderView>
#include <QLabel>
#include <QListView>
#include <QRegularExpression>
#include <QTranslator>
#include <QTreeView>

#include <gtest/gtest.h>

#include <set>

using namespace orvel::host;

namespace {

// Callers assert on the result before using it, so a dialog that did not come up ends the test
// instead of being dereferenced.
QFileDialog* openDialog()
{
    return orvel::testing::visibleDialog<QFileDialog>();
}

class QtFileSelectorTest : public orvel::testing::TempDirTest {};

TEST_F(QtFileSelectorTest, OpenDialogAnswersTheChosenFileOrNothingWhenCancelled)
{
    QWidget window;
    QtFileSelector selector(&window);
    // Qt's own dialog is needed here: the tests read its filters and child widgets and close it
    // from code, which a dialog of the desktop would not allow.
    selector.useNativeDialogs = false;
    QFile f(path("a.pdf"));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.close();

    std::optional<QStringList> answer;
    selector.openFiles({"pdf"}, false, [&](QStringList files) { answer = files; });
    QFileDialog* dialog = openDialog();
    ASSERT_TRUE(dialog);
    // One extension gives two patterns, since file names can differ by case alone: "pdf" becomes
    // "*.pdf *.PDF".
    EXPECT_EQ(dialog->nameFilters(), QStringList{"Files (*.pdf *.PDF)"});
    EXPECT_EQ(dialog->fileMode(), QFileDialog::ExistingFile);
    dialog->reject();
    // The answer may come on a later turn of the event loop, so it is waited for. Cancelling still
    // calls back, with an empty list.
    ASSERT_TRUE(orvel::testing::waitUntil([&] { return answer.has_value(); }));
    EXPECT_TRUE(answer->isEmpty());

    // The filter's name comes in the user's language.
    answer.reset();
    selector.openFilesNamed("Dateien", {"pdf"}, false, [&](QStringList files) { answer = files; });
    dialog = openDialog();
    ASSERT_TRUE(dialog);
    EXPECT_EQ(dialog->nameFilters(), QStringList{"Dateien (*.pdf *.PDF)"});
    dialog->reject();
    ASSERT_TRUE(orvel::testing::waitUntil([&] { return answer.has_value(); }));

    // Cleared first, or the wait further down would be satisfied by the answer of the dialog
    // before.
    answer.reset();
    selector.openFiles({}, true, [&](QStringList files) { answer = files; });
    dialog = openDialog();
    ASSERT_TRUE(dialog);
    // Without extensions nothing may be filtered out: either there is no filter at all or the
    // first one holds a wildcard.
    EXPECT_TRUE(dialog->nameFilters().isEmpty() || dialog->nameFilters().first().contains("*"));
    // The folder is set before the file is selected, because changing the folder clears the
    // selection.
    dialog->setDirectory(tempDir.path());
    dialog->selectFile(path("a.pdf"));
    // accept() is protected in QFileDialog, so it is called by name through the meta-object.
    QMetaObject::invokeMethod(dialog, "accept");
    ASSERT_TRUE(orvel::testing::waitUntil([&] { return answer.has_value(); }));
    EXPECT_EQ(*answer, QStringList{path("a.pdf")});
}

// Right to left, the list of file types shows the name alone: the patterns
// after it would be drawn out of order ("(pdf *.PDF.*) الملفات").
TEST_F(QtFileSelectorTest, RightToLeftTheFileTypesShowTheNameAlone)
{
    QtFileSelector selector(nullptr);
    selector.useNativeDialogs = false;
    const QString name = QString::fromUtf8("الملفات");
    for (const Qt::LayoutDirection direction : {Qt::LeftToRight, Qt::RightToLeft}) {
        // The direction counts for the whole application and must be in place before the dialog
        // opens. The last line of the test sets it back for the tests that follow.
        QApplication::setLayoutDirection(direction);
        bool answered = false;
        selector.openFilesNamed(name, {"pdf"}, false, [&](QStringList) { answered = true; });
        QFileDialog* dialog = openDialog();
        ASSERT_TRUE(dialog);
        // The filter itself keeps its patterns in both directions, as they do the filtering; only
        // the text shown in the list of types differs.
        EXPECT_EQ(dialog->nameFilters(), QStringList{name + " (*.pdf *.PDF)"});
        // This is the object name Qt gives the box inside its dialog.
        auto* types = dialog->findChild<QComboBox*>(QStringLiteral("fileTypeCombo"));
        ASSERT_TRUE(types);
        EXPECT_EQ(types->currentText(), direction == Qt::RightToLeft ? name : name + " (*.pdf *.PDF)");
        dialog->reject();
        ASSERT_TRUE(orvel::testing::waitUntil([&] { return answered; }));
    }
    QApplication::setLayoutDirection(Qt::LeftToRight);
}

// What the dialog shows in words of its own: the buttons, labels, column
// heads, file types and the kinds of the entries listed (not their names).
std::set<QString> shownWords(QFileDialog* dialog)
{
    std::set<QString> words;
    // The mnemonic mark goes, so "&Open" is kept as "Open". Only texts with two Latin letters in a
    // row are kept: "Files (*)" is, while a bare figure, a separator or a text wholly in another
    // script is not. This way a translated dialog in such a script adds little to the set.
    const auto add = [&words](QString text) {
        text.remove(QLatin1Char('&'));
        if (text.contains(QRegularExpression(QStringLiteral("[A-Za-z]{2}")))) {
            words.insert(text);
        }
    };
    for (QAbstractButton* button : dialog->findChildren<QAbstractButton*>()) {
        // The dialog also has widgets it does not show in its present state; their texts are not
        // part of what the user reads.
        if (button->isVisible()) {
            add(button->text());
            add(button->toolTip());
        }
    }
    for (QLabel* label : dialog->findChildren<QLabel*>()) {
        if (label->isVisible()) {
            add(label->text());
        }
    }
    if (auto* types = dialog->findChild<QComboBox*>(QStringLiteral("fileTypeCombo"))) {
        // Goes through every entry, not the current one alone, since the others are seen once the
        // list is opened.
        for (int i = 0; i < types->count(); ++i) {
            add(types->itemText(i));
        }
    }
    if (auto* list = dialog->findChild<QTreeView*>(QStringLiteral("treeView"))) {
        QAbstractItemModel* model = list->model();
        // The model holds a whole tree of folders, so columns and rows are asked for below the
        // root index, which is the folder on show.
        for (int column = 0; column < model->columnCount(list->rootIndex()); ++column) {
            add(model->headerData(column, Qt::Horizontal).toString());
        }
        for (int row = 0; row < model->rowCount(list->rootIndex()); ++row) {
            // Column 2 is the entry's kind, such as "Folder" or "PDF file". The name in column 0
            // is left out because it stays the same in every language and would look like an
            // untranslated word.
            add(model->index(row, 2, list->rootIndex()).data().toString());
        }
    }
    return words;
}

// Opens Qt's own dialog on folder, once it lists what the folder holds.
QFileDialog* dialogOn(QtFileSelector& selector, const QString& folder, bool& answered)
{
    // The selector takes the filter's name ready-made, so it is translated here, in the context of
    // Qt's own dialog texts, by whichever translator is installed at that moment. Having no
    // extensions makes the English one "Files (*)".
    selector.openFilesNamed(QCoreApplication::translate("QFileDialog", "Files"), {}, false,
                            [&answered](QStringList) { answered = true; });
    QFileDialog* dialog = openDialog();
    if (!dialog) {
        return nullptr;
    }
    dialog->setDirectory(folder);
    auto* list = dialog->findChild<QTreeView*>(QStringLiteral("treeView"));
    // The detail view is the one with the columns for size and kind that the callers read.
    dialog->setViewMode(QFileDialog::Detail);
    // Qt's file system model reads a folder in the background, so the rows turn up only after the
    // event loop has run for a while. Reading the kinds before that would find none.
    orvel::testing::waitUntil([&] { return list && list->model()->rowCount(list->rootIndex()) >= 2; });
    return dialog;
}

// In a language Qt has no catalogue for, Orvel's own gives the dialog every
// word it shows: not one of the English dialog's words is left; the entries'
// kinds come in the language too, a size keeps its figure and unit together,
// and the columns fit the dialog.
TEST_F(QtFileSelectorTest, QtsOwnDialogSpeaksTheLanguageOnScreenWhereQtHasNoCatalogue)
{
    // A home folder of a usual name's length, which the side list shows.
    struct HomeFor {
        // The old value is saved in the initialiser, before the body replaces it. The destructor
        // puts it back even when a failed assertion leaves the test early.
        explicit HomeFor(const QString& folder) : kept(qgetenv("HOME")) { qputenv("HOME", QFile::encodeName(folder)); }
        ~HomeFor() { qputenv("HOME", kept); }
        QByteArray kept;
    };
    ASSERT_TRUE(QDir(tempDir.path()).mkpath(QStringLiteral("alexandra.fernandes")));
    const HomeFor home(path("alexandra.fernandes"));
    // A folder and a file together give the dialog both kinds to name.
    QDir(tempDir.path()).mkdir(QStringLiteral("Reports"));
    QFile f(path("a.pdf"));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    // The content gives the size column a figure with a unit to show.
    f.write(QByteArray(3000, 'x'));
    f.close();
    QtFileSelector selector(nullptr);
    selector.useNativeDialogs = false;
    bool answered = false;
    QFileDialog* english = dialogOn(selector, tempDir.path(), answered);
    ASSERT_TRUE(english);
    // Taken before any of the translators below is installed: these are the words that must be
    // gone from each translated dialog.
    const std::set<QString> englishWords = shownWords(english);
    // These checks keep the comparison below honest: with an empty or partial set of English words
    // it would have little to look for and would pass without proving much.
    EXPECT_TRUE(englishWords.count(QStringLiteral("Folder"))) << "the folder's kind";
    EXPECT_TRUE(englishWords.count(QStringLiteral("PDF file")))
        << "the file's kind: " << QStringList(englishWords.begin(), englishWords.end()).join(u'|').toStdString();
    EXPECT_TRUE(englishWords.count(QStringLiteral("Files (*)"))) << "the filter's name";
    // Closed before the next dialog opens, so that the lookup by visibility finds the new one and
    // not this.
    english->reject();
    ASSERT_TRUE(orvel::testing::waitUntil([&] { return answered; }));
    for (const char* code : {"hi", "ro", "ur"}) {
        const QString language = QString::fromLatin1(code);
        // Of the three languages Urdu alone is written right to left.
        QApplication::setLayoutDirection(language == u"ur" ? Qt::RightToLeft : Qt::LeftToRight);
        QTranslator own;
        ASSERT_TRUE(own.load(QStringLiteral(ORVEL_BUILD_DIR "/app/toolkit_texts/orvel_qt_") + language)) << code;
        // Installed before the dialog is made, since its widgets take their texts as they are
        // built, and removed at the end of the round so that one language cannot fill the gaps of
        // the next.
        QCoreApplication::installTranslator(&own);
        answered = false;
        QFileDialog* dialog = dialogOn(selector, tempDir.path(), answered);
        ASSERT_TRUE(dialog) << code;
        const std::set<QString> words = shownWords(dialog);
        // Whole texts are compared, so a translation may keep a Latin piece, such as the "PDF" of
        // "PDF file", as long as the text as a whole differs.
        for (const QString& word : englishWords) {
            EXPECT_FALSE(words.count(word)) << code << ": \"" << word.toStdString() << "\" is left in English";
        }
        auto* list = dialog->findChild<QTreeView*>(QStringLiteral("treeView"));
        ASSERT_TRUE(list);
        bool sized = false;
        for (int row = 0; row < list->model()->rowCount(list->rootIndex()); ++row) {
            // Column 1 is the size. It is blank for entries without one, which are skipped.
            const QString size = list->model()->index(row, 1, list->rootIndex()).data().toString();
            if (!size.isEmpty()) {
                // U+2066 opens a left-to-right isolate and U+2069 closes it, which keeps the
                // figure before its unit inside right-to-left text.
                EXPECT_TRUE(size.startsWith(QChar(0x2066)) && size.endsWith(QChar(0x2069))) << size.toStdString();
                sized = true;
            }
        }
        // Makes sure at least one size was checked; a list of blank sizes would pass the loop
        // untested.
        EXPECT_TRUE(sized) << code;
        QHeaderView* header = list->header();
        int total = 0;
        for (int column = 0; column < header->count(); ++column) {
            const QString head = list->model()->headerData(column, Qt::Horizontal).toString();
            // A head needs its text's width plus 8 pixels: one 60 pixels wide calls for a column
            // of at least 68.
            EXPECT_GE(header->sectionSize(column), header->fontMetrics().horizontalAdvance(head) + 8)
                << code << ": the column " << head.toStdString() << " is cut";
            total += header->sectionSize(column);
        }
        // Together the columns must also fit the visible part of the list, so widening one for its
        // head cannot push another out of sight.
        EXPECT_LE(total, list->viewport()->width()) << code << ": the columns run past the list";
        // The places on the side ("Computer", the home folder) are whole.
        auto* side = dialog->findChild<QListView*>(QStringLiteral("sidebar"));
        ASSERT_TRUE(side);
        int places = 0;
        for (int row = 0; row < side->model()->rowCount(); ++row) {
            const QModelIndex place = side->model()->index(row, 0);
            const QString name = place.data().toString();
            if (name.isEmpty()) {
                // Rows without a text have nothing that could be cut and do not count as places.
                continue;
            }
            ++places;
            // A place needs room for its name, its icon and 16 pixels of spacing: a name of 120
            // pixels with a 16-pixel icon needs 152.
            const int needed = side->fontMetrics().horizontalAdvance(name) + side->iconSize().width() + 16;
            EXPECT_GE(side->viewport()->width(), needed) << code << ": the place " << name.toStdString() << " is cut";
        }
        // At least two named places must have been measured, or the check of their widths would
        // mean little.
        EXPECT_GE(places, 2) << code;
        // Pictures are saved only when this variable names a folder, one for each language, such
        // as file-dialog-hi.png. An ordinary run writes none.
        if (!qEnvironmentVariableIsEmpty("ORVEL_SCREENSHOT_DIR")) {
            QDir().mkpath(qEnvironmentVariable("ORVEL_SCREENSHOT_DIR"));
            dialog->grab().save(QDir(qEnvironmentVariable("ORVEL_SCREENSHOT_DIR"))
                                    .filePath(QStringLiteral("file-dialog-%1.png").arg(language)));
        }
        dialog->reject();
        ASSERT_TRUE(orvel::testing::waitUntil([&] { return answered; }));
        QCoreApplication::removeTranslator(&own);
    }
    QApplication::setLayoutDirection(Qt::LeftToRight);
}

TEST_F(QtFileSelectorTest, SaveDialogSuggestsTheNameAndCancelGivesNone)
{
    QtFileSelector selector(nullptr);
    selector.useNativeDialogs = false;
    bool answered = false;
    // Starts out holding a value, so the empty one checked at the end can only have come from the
    // callback.
    std::optional<QString> target = QString("unset");
    selector.saveFile("Save a copy", "report.pdf", [&](std::optional<QString> chosen) {
        answered = true;
        target = chosen;
    });
    QFileDialog* dialog = openDialog();
    ASSERT_TRUE(dialog);
    EXPECT_EQ(dialog->windowTitle(), "Save a copy");
    dialog->reject();
    ASSERT_TRUE(orvel::testing::waitUntil([&] { return answered; }));
    EXPECT_EQ(target, std::nullopt);
}

TEST_F(QtFileSelectorTest, FolderDialogShowsFoldersOnlyAndAnswersTheChosenFolder)
{
    QtFileSelector selector(nullptr);
    selector.useNativeDialogs = false;
    ASSERT_TRUE(QDir().mkpath(path("Papers")));
    // The outer optional says that the callback ran, the inner one whether a folder was chosen;
    // after a cancel the first is set and the second is empty.
    std::optional<std::optional<QString>> answer;
    selector.openFolder("Add a folder", [&](std::optional<QString> chosen) { answer = chosen; });
    QFileDialog* dialog = openDialog();
    ASSERT_TRUE(dialog);
    EXPECT_EQ(dialog->windowTitle(), "Add a folder");
    EXPECT_EQ(dialog->fileMode(), QFileDialog::Directory);
    EXPECT_TRUE(dialog->testOption(QFileDialog::ShowDirsOnly));
    dialog->reject();
    ASSERT_TRUE(orvel::testing::waitUntil([&] { return answer.has_value(); }));
    EXPECT_EQ(*answer, std::nullopt);

    answer.reset();
    selector.openFolder("Add a folder", [&](std::optional<QString> chosen) { answer = chosen; });
    dialog = openDialog();
    ASSERT_TRUE(dialog);
    // No entry is selected inside the folder, so accepting answers the folder the dialog stands
    // in.
    dialog->setDirectory(path("Papers"));
    QMetaObject::invokeMethod(dialog, "accept");
    ASSERT_TRUE(orvel::testing::waitUntil([&] { return answer.has_value(); }));
    EXPECT_EQ(*answer, std::optional<QString>(path("Papers")));
}

TEST_F(QtFileSelectorTest, DialogsStartInTheDocumentsFolderThenInTheLastFolderUsed)
{
    // The user's folders, here: no user-dirs file, so documents is ~/Documents.
    const QByteArray home = qgetenv("HOME"), config = qgetenv("XDG_CONFIG_HOME");
    // Both variables are set before the selector opens its first dialog, which is when the
    // documents folder matters. The configuration path names a folder the test does not create, so
    // the user's own settings cannot move the documents folder.
    qputenv("HOME", QFile::encodeName(tempDir.path()));
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(path("config")));
    ASSERT_TRUE(QDir().mkpath(path("Documents")));
    ASSERT_TRUE(QDir().mkpath(path("letters")));
    QFile f(path("letters/a.pdf"));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.close();

    QtFileSelector selector(nullptr);
    selector.useNativeDialogs = false;
    std::optional<QStringList> answer;
    selector.openFiles({"pdf"}, false, [&](QStringList files) { answer = files; });
    QFileDialog* dialog = openDialog();
    ASSERT_TRUE(dialog);
    EXPECT_EQ(dialog->directory().absolutePath(), path("Documents"));
    dialog->setDirectory(path("letters"));
    dialog->selectFile(path("letters/a.pdf"));
    QMetaObject::invokeMethod(dialog, "accept");
    ASSERT_TRUE(orvel::testing::waitUntil([&] { return answer.has_value(); }));
    // Ends the test on a mismatch, because the starting folders checked next follow from this very
    // choice.
    ASSERT_EQ(*answer, QStringList{path("letters/a.pdf")});

    // The next open and save dialogs start where that file was.
    answer.reset();
    selector.openFiles({"pdf"}, true, [&](QStringList files) { answer = files; });
    dialog = openDialog();
    ASSERT_TRUE(dialog);
    EXPECT_EQ(dialog->directory().absolutePath(), path("letters"));
    dialog->reject();
    ASSERT_TRUE(orvel::testing::waitUntil([&] { return answer.has_value(); }));
    bool saved = false;
    selector.saveFile("Save a copy", "report.pdf", [&](std::optional<QString>) { saved = true; });
    dialog = openDialog();
    ASSERT_TRUE(dialog);
    EXPECT_EQ(dialog->directory().absolutePath(), path("letters"));
    dialog->reject();
    ASSERT_TRUE(orvel::testing::waitUntil([&] { return saved; }));

    qputenv("HOME", home);
    // qgetenv gives a null array for a variable that was not set. It is removed again in that
    // case, since setting it to nothing would leave a different environment behind.
    if (config.isNull()) {
        qunsetenv("XDG_CONFIG_HOME");
    } else {
        qputenv("XDG_CONFIG_HOME", config);
    }
}

} // namespace
