// Damaged inputs through the PDF service's operations and the real engine:
// each ends in a good file or a clear error, never a crash, and an edit
// reported done is in the file.
#include "pdf_job_fixture.h"

#include "core/current_l10n.h"
#include "l10n/app_localizations.h"
#include "services/jobs/describe_error.h"
#include "services/pdf/page_number_style.h"
#include "services/pdf/pdf_output_frame.h"
#include "services/pdf/pdf_reader.h"
#include "support/damaged_pdf_shapes.h"

#include <gtest/gtest.h>

namespace orvel {
namespace pdf_damaged_input_test {
namespace {

using testing::runTask;
using testing::writeFileBytes;

// A stream object with its length.
QByteArray streamBody(const QByteArray& dict, const QByteArray& data)
{
    return "<< " + dict + " /Length " + QByteArray::number(data.size()) + " >>\nstream\n" + data + "\nendstream";
}

// One small page that costs seconds to draw: forms nested levels deep, each
// drawing the next ten times, the last a tiny square.
QByteArray slowPagePdf(int levels)
{
    QList<QByteArray> bodies{
        "<< /Type /Catalog /Pages 2 0 R >>",
        "<< /Type /Pages /Count 1 /Kids [3 0 R] >>",
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Resources << /XObject << /X 5 0 R >> >>"
        " /Contents 4 0 R >>",
        streamBody("", "/X Do"),
    };
    for (int i = 0; i < levels; ++i) {
        const bool last = i == levels - 1;
        const QByteArray resources =
            last ? QByteArray() : "/Resources << /XObject << /X " + QByteArray::number(6 + i) + " 0 R >> >>";
        bodies << streamBody("/Type /XObject /Subtype /Form /BBox [0 0 200 200] " + resources,
                             last ? QByteArray("0 0 1 1 re f") : QByteArray("/X Do ").repeated(10));
    }
    return testing::pdfFromObjects(bodies);
}

// An engine limit for the lanes spawned while it lives.
class EngineLimit {
public:
    EngineLimit(const char* name, const char* value) : _name(name) { qputenv(name, value); }
    ~EngineLimit() { qunsetenv(_name); }

private:
    const char* _name;
};

class PdfDamagedInputTest : public testing::PdfJobTest {
protected:
    QString input(const QString& name, const QByteArray& bytes)
    {
        const QString file = path(name);
        writeFileBytes(file, bytes);
        return file;
    }
    QString textOf(const QString& file)
    {
        return runTask(service->pageTexts(file, [](JobProgress) {})).join(QLatin1Char('\n')).simplified();
    }
    // What the user reads when call fails; "no error" when it does not.
    template <typename F>
    static QString shown(F call)
    {
        try {
            call();
        } catch (const std::exception& error) {
            return describeError(error);
        }
        return QStringLiteral("no error");
    }
};

// A stream whose /Length names the stream itself sent MuPDF's collector into
// a recursion that killed the program.
TEST_F(PdfDamagedInputTest, AStreamLengthNamingItsStreamNeverCrashes)
{
    // Padded so that compressing makes it smaller.
    const QString reached = input(QStringLiteral("self-length.pdf"), testing::selfLengthPdf(false, 4000));
    const SizeChange change =
        job<SizeChange>([&](JobContext context) { return service->compress(reached, 55, context); });
    EXPECT_EQ(runTask(service->inspect(change.file)).pageCount, 1);
    EXPECT_EQ(textOf(change.file), QStringLiteral("self length"));

    const QString stamped = job<QString>([&](JobContext context) {
        return service->textWatermark(reached, QStringLiteral("DRAFT"), sheaf::PdfCorner::topLeft, false, 30, 1, 0,
                                      context);
    });
    EXPECT_TRUE(textOf(stamped).contains(QStringLiteral("DRAFT"))) << textOf(stamped).toStdString();

    // As the page count it counts no pages, and says so.
    const QString counted = input(QStringLiteral("self-count.pdf"), testing::selfLengthPdf(true));
    const QString noPages = currentL10n()->coreErrPdfNoPages();
    EXPECT_EQ(
        shown([&] { job<SizeChange>([&](JobContext context) { return service->compress(counted, 55, context); }); }),
        noPages);
    EXPECT_EQ(shown([&] {
                  job<QString>([&](JobContext context) {
                      return service->textWatermark(counted, QStringLiteral("DRAFT"), sheaf::PdfCorner::topLeft, false,
                                                    30, 1, 0, context);
                  });
              }),
              noPages);
    EXPECT_TRUE(leftovers().isEmpty()) << leftovers().join(' ').toStdString();
}

// MuPDF rebuilt the cross-reference table when the save first read the font
// and dropped the turn and the stamp made before; success was reported.
TEST_F(PdfDamagedInputTest, EditsOfAFileRepairedLateAreInTheOutput)
{
    const QString lazy = input(QStringLiteral("lazy.pdf"), testing::lazilyRepairedPdf());
    const QString turned =
        job<QString>([&](JobContext context) { return service->rotate(lazy, 90, std::nullopt, context); });
    const PdfInspection facts = runTask(service->inspect(turned));
    ASSERT_EQ(facts.pages.size(), 1);
    EXPECT_EQ(facts.pages.first().rotation, 90);

    const QString stamped = job<QString>([&](JobContext context) {
        return service->textWatermark(lazy, QStringLiteral("DRAFT"), sheaf::PdfCorner::topLeft, false, 30, 1, 0,
                                      context);
    });
    const QString text = textOf(stamped);
    EXPECT_TRUE(text.contains(QStringLiteral("DRAFT"))) << text.toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("lazy"))) << text.toStdString();
}

// A document whose page tree holds no pages: every operation, the merge of
// it with itself and the viewer's open say so in the user's words.
TEST_F(PdfDamagedInputTest, APdfWithoutPagesSaysSoInEveryOperation)
{
    const QString empty = input(QStringLiteral("no-pages.pdf"),
                                testing::pdfFromObjects({"<< /Type /Catalog /Pages 2 0 R >>",
                                                         "<< /Type /Pages /Count 0 /Kids [] >>"}));
    const QString noPages = currentL10n()->coreErrPdfNoPages();
    const struct {
        const char* name;
        std::function<void()> run;
    } cases[] = {
        {"compress",
         [&] { job<SizeChange>([&](JobContext context) { return service->compress(empty, 55, context); }); }},
        {"rotate",
         [&] { job<QString>([&](JobContext context) { return service->rotate(empty, 90, std::nullopt, context); }); }},
        {"split",
         [&] {
             job<QStringList>([&](JobContext context) {
                 return service->split(
                     empty, [](JobProgress) {}, 1, context);
             });
         }},
        {"merge", [&] { job<QString>([&](JobContext context) {
                            return service->merge({empty, empty}, context);
                        }); }},
        {"watermark",
         [&] {
             job<QString>([&](JobContext context) {
                 return service->textWatermark(empty, QStringLiteral("DRAFT"), sheaf::PdfCorner::topLeft, false, 30, 1,
                                               0, context);
             });
         }},
        {"page numbers",
         [&] {
             job<QString>([&](JobContext context) {
                 return service->pageNumbers(empty, sheaf::PdfCorner::bottomRight, 0, QString(), 1, 10,
                                             PageNumberStyle::plain, context);
             });
         }},
        {"protect",
         [&] {
             job<QString>(
                 [&](JobContext context) { return service->protect(empty, QStringLiteral("secret"), context); });
         }},
        {"open", [&] { runTask(service->openReader(empty)); }},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(shown(c.run), noPages) << c.name;
    }
    EXPECT_TRUE(leftovers().isEmpty()) << leftovers().join(' ').toStdString();
}

// Files other readers show whole that the editor refused: an object the
// cross-reference stream places in an object stream that does not hold it
// (every edit but split stopped at it), and page trees that loop back to a
// node above (split wrote its first part only). Every operation gives the
// pages the other readers show, reachable once, in order, with their text.
TEST_F(PdfDamagedInputTest, EveryOperationKeepsThePagesOtherReadersShow)
{
    const struct {
        const char* name;
        QByteArray pdf;
        QStringList pages;
    } files[] = {
        {"objstm-missing-object.pdf", testing::packedObjectMissingPdf("packed"), {"packed"}},
        {"tree-cycle.pdf", testing::loopedPageTreePdf(false), {"tree", "tree"}},
        {"tree-cycle-deep.pdf", testing::loopedPageTreePdf(true), {"tree", "deeper", "deepest"}},
    };
    const auto texts = [&](const QString& file) {
        QStringList pages = runTask(service->pageTexts(file, [](JobProgress) {}));
        for (QString& page : pages) {
            page = page.simplified();
        }
        return pages;
    };
    // Each page's text holds the source page's text and, when given, extra.
    const auto expectPages = [&](const QString& file, const QStringList& expected, const QString& extra) {
        const QStringList pages = texts(file);
        ASSERT_EQ(pages.size(), expected.size()) << pages.join('|').toStdString();
        for (qsizetype i = 0; i < pages.size(); ++i) {
            EXPECT_TRUE(pages[i].contains(expected[i])) << i << ": " << pages[i].toStdString();
            EXPECT_TRUE(pages[i].contains(extra)) << i << ": " << pages[i].toStdString();
        }
    };
    for (const auto& f : files) {
        SCOPED_TRACE(f.name);
        const QString source = input(QString::fromLatin1(f.name), f.pdf);
        expectPages(source, f.pages, {});
        expectPages(job<SizeChange>([&](JobContext context) { return service->compress(source, 55, context); }).file,
                    f.pages, {});
        const QString turned =
            job<QString>([&](JobContext context) { return service->rotate(source, 90, std::nullopt, context); });
        expectPages(turned, f.pages, {});
        for (const sheaf::PdfPageInfo& page : runTask(service->inspect(turned)).pages) {
            EXPECT_EQ(page.rotation, 90);
        }
        const QStringList parts = job<QStringList>([&](JobContext context) {
            return service->split(
                source, [](JobProgress) {}, 1, context);
        });
        ASSERT_EQ(parts.size(), f.pages.size());
        for (qsizetype i = 0; i < parts.size(); ++i) {
            expectPages(parts[i], {f.pages[i]}, {});
        }
        expectPages(job<QString>([&](JobContext context) {
                        return service->merge({source, source}, context);
                    }),
                    f.pages + f.pages, {});
        expectPages(job<QString>([&](JobContext context) {
                        return service->textWatermark(source, QStringLiteral("DRAFT"), sheaf::PdfCorner::topLeft, false,
                                                      30, 1, 0, context);
                    }),
                    f.pages, QStringLiteral("DRAFT"));
        const QString numbered = job<QString>([&](JobContext context) {
            return service->pageNumbers(source, sheaf::PdfCorner::bottomRight, 0, QStringLiteral("No. "), 1, 12,
                                        PageNumberStyle::plain, context);
        });
        expectPages(numbered, f.pages, QStringLiteral("No. "));
        const QString locked = job<QString>(
            [&](JobContext context) { return service->protect(source, QStringLiteral("secret"), context); });
        EXPECT_NE(failureOf([&] { texts(locked); }), QStringLiteral("no error")); // it asks for the password
        expectPages(job<QString>(
                        [&](JobContext context) { return service->unlock(locked, QStringLiteral("secret"), context); }),
                    f.pages, {});
    }
    EXPECT_TRUE(leftovers().isEmpty()) << leftovers().join(' ').toStdString();
}

// A page tree that declares ten billion pages over one: the count-only open
// read a number cut to an int, the merge added two of them past an int, and
// the open with page facts failed for memory. Each counts the page there is.
TEST_F(PdfDamagedInputTest, APageTreeDeclaringTenBillionPagesHasThePageItHolds)
{
    const QString lying
        = input(QStringLiteral("ten-billion.pdf"), testing::onePageWithExtras("counted", "/Count 10000000000"));
    EXPECT_EQ(runTask(service->inspect(lying)).pageCount, 1);
    const QString merged = job<QString>([&](JobContext context) { return service->merge({lying, lying}, context); });
    EXPECT_EQ(runTask(service->inspect(merged)).pageCount, 2);
    EXPECT_EQ(textOf(merged), QStringLiteral("counted counted"));
    EXPECT_TRUE(leftovers().isEmpty()) << leftovers().join(' ').toStdString();
}

// A page over the engine's time budget while the output is checked: the
// output was not invalid, the page took too long, and the words say so.
TEST_F(PdfDamagedInputTest, APageOverTheTimeBudgetSaysSo)
{
    EngineLimit seconds("ORVEL_ENGINE_PAGE_SECONDS", "1");
    const QString slow = input(QStringLiteral("slow.pdf"), slowPagePdf(7));
    const QString tooLong =
        currentL10n()->coreErrPdfEngine(QStringLiteral("the page took longer than 1 seconds to process"));
    EXPECT_EQ(shown([&] {
                  job<QString>([&](JobContext context) { return service->rotate(slow, 90, std::nullopt, context); });
              }),
              tooLong);
    EXPECT_EQ(shown([&] {
                  job<QString>([&](JobContext context) {
                      return service->textWatermark(slow, QStringLiteral("DRAFT"), sheaf::PdfCorner::topLeft, false, 30,
                                                    1, 0, context);
                  });
              }),
              tooLong);
    // Split draws each part's last page in the engine and names the part.
    const QString part = shown([&] {
        job<QStringList>([&](JobContext context) {
            return service->split(
                slow, [](JobProgress) {}, 1, context);
        });
    });
    EXPECT_TRUE(part.startsWith(QStringLiteral("slow-part1.pdf: ")) && part.contains(tooLong.left(30))
                && part.contains(QStringLiteral("took longer than 1 seconds")))
        << part.toStdString();
    EXPECT_TRUE(leftovers().isEmpty()) << leftovers().join(' ').toStdString();
}

// Every operation over a file as other readers take it: each either ends
// well or with the words expected (a name), never "invalid file" or a retry
// that cannot help. The nested Type 3 glyphs take MuPDF longer than any
// budget to draw: the check of a compressed file draws them (it compares the
// look of the pages) and says so in the budget's words, while the edits and
// rewrites, which the engine checks without drawing glyphs, end well. The
// JPEG 2000 image on the last page never decodes, in the input either:
// compressing keeps it as it is and compresses the rest, and the pages keep
// their text. Compressing says what is wrong with a file whose page MuPDF
// can never draw (coloured Type 3 glyphs that draw one another without
// end) or whose image it never decodes (100,000 pixels wide): it is
// damaged, not "invalid" or worth a retry.
TEST_F(PdfDamagedInputTest, AFileOtherReadersShowEndsEveryOperationWellOrWithTheBudgetsWords)
{
    EngineLimit seconds("ORVEL_ENGINE_PAGE_SECONDS", "1");
    const QString ok = QStringLiteral("no error");
    const QString tooLong = currentL10n()->coreErrPdfEngine(QStringLiteral("the page took longer than 1 seconds to process"));
    const QString damaged = currentL10n()->coreErrPdfEmpty();
    const struct {
        QString name;
        QByteArray pdf;
        QString compress;
        QString text;
    } files[] = {
        {QStringLiteral("type3-nested.pdf"), testing::nestedType3Pdf(), tooLong, QString()},
        {QStringLiteral("image-undecodable.pdf"), testing::undecodableImageLastPagePdf(), ok,
         QStringLiteral("first page last page")},
        {QStringLiteral("type3-cycle.pdf"), testing::type3CyclePdf(), damaged, QString()},
        {QStringLiteral("image-oversized.pdf"), testing::oversizedImagePdf(), damaged, QString()},
    };
    for (const auto& file : files) {
        SCOPED_TRACE(file.name.toStdString());
        const QString in = input(file.name, file.pdf);
        QString locked;
        const struct {
            const char* name;
            std::function<void()> run;
            QString expected;
        } cases[] = {
            {"compress",
             [&] {
                 const SizeChange change =
                     job<SizeChange>([&](JobContext context) { return service->compress(in, 55, context); });
                 EXPECT_LT(change.after, change.before);
                 EXPECT_EQ(textOf(change.file), file.text);
             },
             file.compress},
            {"rotate",
             [&] { job<QString>([&](JobContext context) { return service->rotate(in, 90, std::nullopt, context); }); },
             ok},
            {"split",
             [&] {
                 job<QStringList>([&](JobContext context) {
                     return service->split(
                         in, [](JobProgress) {}, 1, context);
                 });
             },
             ok},
            {"merge", [&] { job<QString>([&](JobContext context) {
                                return service->merge({in, in}, context);
                            }); }, ok},
            {"watermark",
             [&] {
                 job<QString>([&](JobContext context) {
                     return service->textWatermark(in, QStringLiteral("DRAFT"), sheaf::PdfCorner::topLeft, false, 30, 1,
                                                   0, context);
                 });
             },
             ok},
            {"page numbers",
             [&] {
                 job<QString>([&](JobContext context) {
                     return service->pageNumbers(in, sheaf::PdfCorner::bottomRight, 0, QString(), 1, 10,
                                                 PageNumberStyle::plain, context);
                 });
             },
             ok},
            {"protect",
             [&] {
                 locked = job<QString>(
                     [&](JobContext context) { return service->protect(in, QStringLiteral("secret"), context); });
             },
             ok},
            {"unlock",
             [&] {
                 job<QString>(
                     [&](JobContext context) { return service->unlock(locked, QStringLiteral("secret"), context); });
             },
             ok},
        };
        for (const auto& c : cases) {
            EXPECT_EQ(shown(c.run).toStdString(), c.expected.toStdString()) << c.name;
        }
    }
}

// The check of an output made from a file (a compressed copy) lets its last
// page fail to draw only in the words that file's own last page fails in: a
// failure the file it came from does not have is still an invalid output.
TEST_F(PdfDamagedInputTest, AnOutputsLastPageMayFailOnlyAsItsOriginsDoes)
{
    const QString output = input(QStringLiteral("undecodable.pdf"), testing::undecodableImageLastPagePdf());
    const QString alike = input(QStringLiteral("alike.pdf"), testing::undecodableImageLastPagePdf());
    const QString sound = input(QStringLiteral("sound.pdf"), testing::onePageWithExtras("sound", ""));
    const QString invalid = currentL10n()->coreErrEngineInvalid();
    const struct {
        const char* name;
        QString origin;
        QString expected;
    } cases[] = {
        {"origin fails alike", alike, QStringLiteral("no error")},
        {"origin draws", sound, invalid},
        {"origin missing", path(QStringLiteral("missing.pdf")), invalid},
        {"no origin", QString(), invalid},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(shown([&] { runTask(PdfOutputFrame::verifyPdf(output, 2, c.origin, JobContext())); }), c.expected)
            << c.name;
    }
}

} // namespace
} // namespace pdf_damaged_input_test
} // namespace orvel
