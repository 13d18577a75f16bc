#pragma once
// What the tests of the page tools add to the screen fixture: PDFs of given
// bytes, the question dialogs a run may ask, typing into a field, the files
// that landed in the library, and what a saved PDF and its job say.
#include "pdf_screen_fixture.h"

#include "services/pdf/pdf_service.h"

#include "support/image_pdf_fixture.h"

#include <QDialog>
#include <QDirIterator>
#include <QLabel>
#include <QLineEdit>
#include <QTest>

namespace orvel::testing {

class PdfToolTest : public PdfScreenTest {
protected:
    QString writePdf(const QString& name, const QByteArray& bytes)
    {
        const QString file = path(name);
        writeFileBytes(file, bytes);
        return file;
    }

    // Replaces the field's text as a user does: select all, then type.
    static void typeInto(QLineEdit* field, const QString& text)
    {
        field->selectAll();
        QTest::keyClick(field, Qt::Key_Backspace);
        QTest::keyClicks(field, text);
        QApplication::processEvents();
    }

    // Presses the action and waits until the run has ended and its sheet is up.
    DoneSheet* runToSheet(SinglePdfToolState* screen, int ms = 60000)
    {
        const int before = jobCount();
        screen->primaryButton()->click();
        waitUntil([&] { return jobCount() > before && !screen->busy(); }, ms);
        return doneSheet(screen);
    }

    // Every PDF now in the library.
    QStringList libraryPdfs() const
    {
        QStringList files;
        QDirIterator it(services->storage()->libraryRoot(), {QStringLiteral("*.pdf")}, QDir::Files,
                        QDirIterator::Subdirectories);
        while (it.hasNext()) {
            files << it.next();
        }
        files.sort();
        return files;
    }

    PdfInspection inspect(const QString& file) { return runTask(services->pdf()->inspect(file)); }

    // Each page's turn in degrees, as the file says.
    QList<int> rotationsOf(const QString& file)
    {
        QList<int> out;
        for (const sheaf::PdfPageInfo& page : inspect(file).pages) {
            out << page.rotation;
        }
        return out;
    }

    // A failed newest job fails the test with its message.
    void expectNewestJobSucceeded() const
    {
        const auto jobs = services->jobs()->jobs();
        if (!jobs.isEmpty() && jobs.first()->error) {
            ADD_FAILURE() << "the job failed: " << jobs.first()->error->toStdString();
        }
    }
};

} // namespace orvel::testing
