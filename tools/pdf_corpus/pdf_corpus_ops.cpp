// The PDF service's operations over one PDF, as a user runs them: compress,
// rotate, split, merge with itself, text watermark, page numbers, protect and
// unlock (the protected output). Each output is opened again and checked: its
// page count, each page's rotation and box, the stamp in each page's text,
// the password it asks for, and that the operation left no file behind.
//
// Each output is also read by poppler (see poppler_reader.h), a reader that
// does not share MuPDF's repairs: every page's text against the source's as
// poppler reads it, the stamp in each page's text, a stamped page drawn
// unlike the source's page (so a stamp the page's content clips away fails),
// and the protected output's text with either password and none without. A
// source poppler cannot read (or reads with other pages than MuPDF) is not
// compared; an output poppler cannot read of a source it read is lost.
//
// One line per operation, printed as soon as it ends: "<operation>: ok",
// "<operation>: ok: poppler did not compare: <why>", "<operation>: error:
// <text>" (refused cleanly), "<operation>: lost: <what>" (success reported
// for a wrong result) or "<operation>: left: <files>".
#include "pdf_corpus_ops.h"
#include "poppler_reader.h"

#include "core/app_exception.h"
#include "core/preference_store.h"
#include "services/image/image_service.h"
#include "services/jobs/describe_error.h"
#include "services/library/storage_service.h"
#include "services/pdf/page_number_style.h"
#include "services/pdf/pdf_service.h"
#include "sheaf/io/file_source.h"
#include "sheaf/ops/pdf.h"
#include "sheaf/types/pdf_errors.h"
#include "support/run_task.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QImage>
#include <QSet>
#include <QTemporaryDir>

#include <cmath>
#include <cstdio>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>

namespace pdf_corpus_ops {

namespace {

using orvel::PdfInspection;
using orvel::PdfService;
using orvel::testing::runTask;

constexpr int operationMs = 10 * 60 * 1000;
const QString password = QStringLiteral("corpus-pass");
const QString mark = QStringLiteral("ORVELMARK");
const QString numberPrefix = QStringLiteral("PN-");
// poppler's limit on the source; an output, which may take a little longer
// than its source (a stamp more to draw), gets twice as long. All of one
// file's runs together get half of the corpus driver's default limit, so a
// file slow to read is not compared rather than timed out.
constexpr int popplerSeconds = 20;
constexpr int popplerFileSeconds = 60;
// Enough for a 10 pt page number to change pixels, little to draw.
constexpr int popplerDpi = 48;

// A failure in words: the service's own text, else what the user reads
// of the engine's failure, with the engine's words after it.
QString failureText(std::exception_ptr error)
{
    try {
        std::rethrow_exception(error);
    } catch (const orvel::AppException& e) {
        return e.message();
    } catch (const sheaf::PdfError& e) {
        const QString shown = orvel::describeError(e);
        return shown.contains(e.message()) ? shown : QStringLiteral("%1 (%2)").arg(shown, e.message());
    } catch (const std::exception& e) {
        return QString::fromUtf8(e.what());
    } catch (...) {
        return QStringLiteral("unknown failure");
    }
}

// Boxes as shown: a quarter turn swaps width and height.
bool sameBox(const sheaf::PdfPageInfo& a, const sheaf::PdfPageInfo& b)
{
    const double a0 = std::min(a.width, a.height), a1 = std::max(a.width, a.height);
    const double b0 = std::min(b.width, b.height), b1 = std::max(b.width, b.height);
    return std::abs(a0 - b0) < 0.5 && std::abs(a1 - b1) < 0.5;
}

// What differs between the pages expected and those found; empty when none.
QString comparePages(const QList<sheaf::PdfPageInfo>& expected, const QList<sheaf::PdfPageInfo>& found)
{
    if (expected.size() != found.size())
        return QStringLiteral("%1 pages instead of %2").arg(found.size()).arg(expected.size());
    for (qsizetype i = 0; i < expected.size(); ++i) {
        if (expected[i].rotation % 360 != found[i].rotation % 360)
            return QStringLiteral("page %1 is turned %2 instead of %3")
                .arg(i + 1)
                .arg(found[i].rotation)
                .arg(expected[i].rotation);
        if (!sameBox(expected[i], found[i]))
            return QStringLiteral("page %1 is %2 x %3 pt instead of %4 x %5")
                .arg(i + 1)
                .arg(found[i].width)
                .arg(found[i].height)
                .arg(expected[i].width)
                .arg(expected[i].height);
    }
    return {};
}

// A text shortened for a report line.
QString excerpt(const QString& text)
{
    constexpr qsizetype most = 40;
    return QLatin1Char('"') + (text.size() > most ? text.left(most) + QStringLiteral("...") : text) + QLatin1Char('"');
}

// Whether a stamped page drawn by poppler shows anything its source's page
// does not. The same content draws the same pixels, so a few that differ
// are the stamp; they differ little where a half-transparent grey stamp
// lies on a dark picture.
bool drawnUnlike(const QImage& stamped, const QImage& source)
{
    const QImage a = stamped.convertToFormat(QImage::Format_Grayscale8);
    const QImage b = source.convertToFormat(QImage::Format_Grayscale8);
    int differing = 0;
    for (int y = 0; y < a.height(); ++y) {
        const uchar* p = a.constScanLine(y);
        const uchar* q = b.constScanLine(y);
        for (int x = 0; x < a.width(); ++x)
            if (std::abs(int(p[x]) - int(q[x])) > 8 && ++differing >= 4)
                return true;
    }
    return false;
}

// The first word of the expected page text that found lacks (counting
// repeats), or an empty string when it has them all. Words, not lines: a
// stamp adds a line and a turn changes the order in which poppler lists
// them.
QString missingWord(const QString& found, const QString& expected)
{
    std::map<QString, int> words;
    for (const QString& word : found.split(QLatin1Char(' '), Qt::SkipEmptyParts))
        ++words[word];
    for (const QString& word : expected.split(QLatin1Char(' '), Qt::SkipEmptyParts))
        if (--words[word] < 0)
            return word;
    return {};
}

QList<sheaf::PdfPageInfo> turned(QList<sheaf::PdfPageInfo> pages, int degrees)
{
    for (sheaf::PdfPageInfo& page : pages)
        page.rotation = (page.rotation + degrees) % 360;
    return pages;
}

// While it lives, lanes spawned get the engine's own page time limit.
class EngineDefaultPageTime {
public:
    EngineDefaultPageTime()
        : _saved(qgetenv(name))
        , _was(qEnvironmentVariableIsSet(name))
    {
        qunsetenv(name);
    }
    ~EngineDefaultPageTime()
    {
        if (_was)
            qputenv(name, _saved);
    }
    EngineDefaultPageTime(const EngineDefaultPageTime&) = delete;
    EngineDefaultPageTime& operator=(const EngineDefaultPageTime&) = delete;

private:
    static constexpr const char* name = "ORVEL_ENGINE_PAGE_SECONDS";
    QByteArray _saved;
    bool _was;
};

// Outcome of one check: empty when the output is right.
using Check = std::function<QString(const QStringList& outputs)>;

class Run {
public:
    explicit Run(const QString& file)
        : _prefs(_dir.filePath(QStringLiteral("prefs")))
    {
        _storage = std::make_unique<orvel::StorageService>(
            orvel::StorageFolders::under(_dir.filePath(QStringLiteral("home"))), &_prefs);
        runTask(_storage->initialize());
        _images = std::make_unique<orvel::ImageService>(_storage.get());
        _service = std::make_unique<PdfService>(_storage.get(), _images.get());
        QDir().mkpath(_dir.filePath(QStringLiteral("in")));
        _input = _dir.filePath(QStringLiteral("in/") + QFileInfo(file).fileName());
        QFile::copy(file, _input);
    }

    ~Run() { runTask(_prefs.flush()); }

    void all()
    {
        std::optional<PdfInspection> source;
        try {
            source = inspect(_input);
        } catch (...) {
            // Each operation checks its input itself; their refusals say why.
        }
        try {
            _texts = runTask(pageTexts(_input), operationMs);
        } catch (...) {
            _texts.reset(); // not compared
        }
        _before = files();
        const QList<sheaf::PdfPageInfo> pages = source ? source->pages : QList<sheaf::PdfPageInfo>{};
        const int count = source ? source->pageCount : 0;
        _pageCount = count;

        operation(
            "compress", [&] { return QStringList{runTask(_service->compress(_input, 60), operationMs).file}; },
            [&](const QStringList& out) { return sameContent(out, pages, 1); });
        operation(
            "rotate", [&] { return QStringList{runTask(_service->rotate(_input, 90), operationMs)}; },
            [&](const QStringList& out) {
                const QString wrong = sameFacts(out.value(0), turned(pages, 90));
                return wrong.isEmpty() ? sameText(out, 1, std::nullopt, true) : wrong;
            });
        const int perPart = count > 1 ? (count + 1) / 2 : 1;
        operation(
            "split",
            [&] {
                return runTask(_service->split(
                                   _input, [](orvel::JobProgress) {}, perPart),
                    operationMs);
            },
            [&](const QStringList& out) {
                const qsizetype parts = (count + perPart - 1) / perPart;
                if (source && out.size() != parts)
                    return QStringLiteral("%1 parts instead of %2").arg(out.size()).arg(parts);
                QList<sheaf::PdfPageInfo> joined;
                for (const QString& part : out)
                    joined += inspect(part).pages;
                const QString wrong = source ? comparePages(pages, joined) : QString();
                return wrong.isEmpty() ? sameText(out, 1) : wrong;
            });
        operation(
            "merge",
            [&] {
                return QStringList{runTask(_service->merge({_input, _input}), operationMs)};
            },
            [&](const QStringList& out) {
                const QString wrong = sameFacts(out.value(0), pages + pages);
                return wrong.isEmpty() ? sameText(out, 2) : wrong;
            });
        operation(
            "watermark",
            [&] {
                return QStringList{
                    runTask(_service->textWatermark(_input, mark, sheaf::PdfCorner::bottomRight, false, 24, 0.5, 0),
                        operationMs)};
            },
            [&](const QStringList& out) {
                QString wrong = sameFacts(out.value(0), pages);
                return wrong.isEmpty() ? stamped(out.value(0), [](int) { return mark; }) : wrong;
            });
        operation(
            "page numbers",
            [&] {
                return QStringList{runTask(_service->pageNumbers(_input, sheaf::PdfCorner::bottomRight, 0, numberPrefix,
                                               1, 10, orvel::PageNumberStyle::plain),
                    operationMs)};
            },
            [&](const QStringList& out) {
                QString wrong = sameFacts(out.value(0), pages);
                return wrong.isEmpty()
                    ? stamped(out.value(0), [](int i) { return numberPrefix + QString::number(i + 1); })
                    : wrong;
            });
        QString locked;
        operation(
            "protect", [&] { return QStringList{runTask(_service->protect(_input, password), operationMs)}; },
            [&](const QStringList& out) {
                try {
                    const PdfInspection opened = inspect(out.value(0));
                    if (!opened.isEncrypted)
                        return QStringLiteral("the output is not protected");
                } catch (...) {
                    // Asking for the password is what it should do.
                }
                locked = out.value(0);
                _before.insert(QDir(_dir.path()).relativeFilePath(locked)); // unlock's input, not its leftover
                return protectedText(locked);
            },
            false);
        if (locked.isEmpty()) {
            report("unlock", QStringLiteral("error: nothing was protected"));
        } else {
            operation(
                "unlock", [&] { return QStringList{runTask(_service->unlock(locked, password), operationMs)}; },
                [&](const QStringList& out) {
                    const QString wrong = sameContent(out, pages, 1);
                    if (!wrong.isEmpty())
                        return wrong;
                    return inspect(out.value(0)).isEncrypted ? QStringLiteral("the output is still protected")
                                                             : QString();
                });
            QFile::remove(locked);
        }
    }

private:
    PdfInspection inspect(const QString& file) { return runTask(_service->inspect(file), operationMs); }

    // The output's pages against the expected ones (not checked when the
    // source itself does not open).
    QString sameFacts(const QString& output, const QList<sheaf::PdfPageInfo>& expected)
    {
        const PdfInspection found = inspect(output);
        if (expected.isEmpty())
            return found.pageCount > 0 ? QString() : QStringLiteral("the output has no pages");
        return comparePages(expected, found.pages);
    }

    QString sameContent(const QStringList& outputs, const QList<sheaf::PdfPageInfo>& expected, int copies)
    {
        const QString wrong = sameFacts(outputs.value(0), expected);
        return wrong.isEmpty() ? sameText(outputs, copies) : wrong;
    }

    // The outputs' pages, one after the other, read as the source's (copies
    // times over) by MuPDF, then by poppler; a hidden layer that lost its
    // optional content shows here. turned: poppler lists the lines of a
    // turned page in another order, so only its words are compared.
    QString sameText(const QStringList& outputs, int copies, const std::optional<QString>& password = std::nullopt,
        bool turned = false)
    {
        if (_texts) {
            QStringList found;
            for (const QString& output : outputs)
                found += runTask(pageTexts(output, password), operationMs);
            const QString wrong = compareTexts(found, *_texts, copies);
            if (!wrong.isEmpty())
                return wrong;
        }
        if (!password)
            return popplerSameText(outputs, copies, {}, false, turned);
        const QString wrong = popplerSameText(outputs, copies, *password, false, turned);
        return wrong.isEmpty() ? popplerSameText(outputs, copies, *password, true, turned) : wrong;
    }

    static QString compareTexts(const QStringList& found, const QStringList& source, int copies)
    {
        QStringList expected;
        for (int c = 0; c < copies; ++c)
            expected += source;
        if (found.size() != expected.size())
            return QStringLiteral("the text of %1 pages reads back").arg(found.size());
        for (qsizetype i = 0; i < found.size(); ++i)
            if (found[i] != expected[i])
                return QStringLiteral("the text of page %1 changed").arg(i + 1);
        return {};
    }

    // The protected output: poppler reads nothing of it without the
    // password, and both readers read the source's text with it.
    QString protectedText(const QString& output)
    {
        const PopplerReader::Text open = _poppler.text(output, 2 * popplerSeconds);
        if (open.failure.isEmpty())
            return QStringLiteral("poppler reads the output without the password");
        if (open.spent)
            notCompared(open.failure);
        return sameText({output}, 1, password);
    }

    // Every page's text shows its stamp, as MuPDF and poppler read it, and
    // poppler draws each sampled page unlike the source's.
    QString stamped(const QString& output, const std::function<QString(int)>& stampOf)
    {
        const QStringList texts = runTask(pageTexts(output), operationMs);
        for (qsizetype i = 0; i < texts.size(); ++i)
            if (!texts[i].contains(stampOf(int(i))))
                return QStringLiteral("page %1 does not show \"%2\"").arg(i + 1).arg(stampOf(int(i)));
        const PopplerRead read = popplerRead({output});
        if (!read.read)
            return read.wrong;
        const QString wrongCount = popplerPageCount(read.pages.size(), 1);
        if (!wrongCount.isEmpty())
            return wrongCount;
        for (qsizetype i = 0; i < read.pages.size(); ++i)
            if (!read.pages[i].contains(stampOf(int(i))))
                return QStringLiteral("poppler reads no \"%1\" on page %2").arg(stampOf(int(i))).arg(i + 1);
        const PopplerReader::Text& source = popplerSource();
        if (!source.failure.isEmpty()) {
            notCompared(source.failure);
            return {};
        }
        for (qsizetype i = 0; i < read.pages.size(); ++i) {
            const QString lacking = missingWord(read.pages[i], source.pages.value(i));
            if (!lacking.isEmpty())
                return QStringLiteral("poppler reads no %1 on page %2").arg(excerpt(lacking)).arg(i + 1);
        }
        return popplerDrawsStamp(output);
    }

    // --- poppler's reading ---

    // What poppler read of the outputs, one after the other, or what is wrong.
    struct PopplerRead {
        QStringList pages;
        QString wrong; // lost: poppler does not read an output it should
        bool read = false;
    };

    // The source as poppler reads it, read once; its failure also names a
    // source poppler reads with another page count than MuPDF, whose pages
    // cannot be set against the outputs'.
    const PopplerReader::Text& popplerSource()
    {
        if (!_popplerSource) {
            _popplerSource = _poppler.text(_input, popplerSeconds);
            _popplerSourceRead = _popplerSource->failure.isEmpty();
            if (!_popplerSourceRead)
                _popplerSource->failure
                    = QStringLiteral("poppler does not read the source: ") + _popplerSource->failure;
            else if (_popplerSource->pages.size() != _pageCount)
                _popplerSource->failure = QStringLiteral("poppler reads %1 pages of the source, MuPDF %2")
                                              .arg(_popplerSource->pages.size())
                                              .arg(_pageCount);
        }
        return *_popplerSource;
    }

    void notCompared(const QString& why)
    {
        if (!_notCompared.contains(why))
            _notCompared.append(why);
    }

    PopplerRead popplerRead(const QStringList& outputs, const QString& password = {}, bool asOwner = false)
    {
        popplerSource();
        PopplerRead out;
        for (const QString& output : outputs) {
            const PopplerReader::Text text = _poppler.text(output, 2 * popplerSeconds, password, asOwner);
            if (!text.failure.isEmpty()) {
                if (text.spent)
                    notCompared(text.failure);
                else if (_popplerSourceRead)
                    out.wrong = QStringLiteral("poppler does not read %1: %2")
                                    .arg(QFileInfo(output).fileName(), text.failure);
                else
                    notCompared(_popplerSource->failure);
                return out;
            }
            out.pages += text.pages;
        }
        out.read = true;
        return out;
    }

    // The outputs' pages as poppler reads them against the source's (copies
    // times over), word by word in any order when turned.
    QString popplerSameText(const QStringList& outputs, int copies, const QString& password, bool asOwner, bool turned)
    {
        const PopplerRead read = popplerRead(outputs, password, asOwner);
        if (!read.read)
            return read.wrong;
        const QString wrongCount = popplerPageCount(read.pages.size(), copies);
        if (!wrongCount.isEmpty())
            return wrongCount;
        const PopplerReader::Text& source = popplerSource();
        if (!source.failure.isEmpty()) {
            notCompared(source.failure);
            return {};
        }
        if (read.pages.size() != source.pages.size() * copies)
            return QStringLiteral("poppler reads %1 pages instead of %2")
                .arg(read.pages.size())
                .arg(source.pages.size() * copies);
        for (qsizetype i = 0; i < read.pages.size(); ++i) {
            const QString& expected = source.pages[i % source.pages.size()];
            if (turned) {
                const QString lacking = missingWord(read.pages[i], expected);
                if (!lacking.isEmpty())
                    return QStringLiteral("poppler reads no %1 on page %2").arg(excerpt(lacking)).arg(i + 1);
                const QString added = missingWord(expected, read.pages[i]);
                if (!added.isEmpty())
                    return QStringLiteral("poppler reads %1 more on page %2").arg(excerpt(added)).arg(i + 1);
            } else if (read.pages[i] != expected) {
                return QStringLiteral("poppler reads %1 on page %2 instead of %3")
                    .arg(excerpt(read.pages[i]))
                    .arg(i + 1)
                    .arg(excerpt(expected));
            }
        }
        return {};
    }

    // Outputs are written by the engine: poppler reads as many pages in them
    // as MuPDF does in the source, whatever it reads in the source.
    QString popplerPageCount(qsizetype found, int copies) const
    {
        const qsizetype expected = qsizetype(_pageCount) * copies;
        if (_pageCount > 0 && found != expected)
            return QStringLiteral("poppler reads %1 pages instead of %2").arg(found).arg(expected);
        return {};
    }

    // The first, middle and last pages, as the engine's own corpus steps
    // sample them.
    std::set<int> samplePages() const
    {
        if (_pageCount <= 0)
            return {};
        return {0, _pageCount / 2, _pageCount - 1};
    }

    // poppler draws the sampled pages of the stamped output unlike the
    // source's. A page the engine refuses to draw within its page budget
    // (a bomb) is not drawn by poppler either.
    QString popplerDrawsStamp(const QString& output)
    {
        if (!popplerSource().failure.isEmpty()) {
            notCompared(popplerSource().failure);
            return {};
        }
        for (int page : samplePages()) {
            if (!engineDraws(page)) {
                notCompared(QStringLiteral("the engine does not draw page %1 of the source").arg(page + 1));
                continue;
            }
            auto known = _popplerSourcePictures.find(page);
            if (known == _popplerSourcePictures.end())
                known = _popplerSourcePictures.emplace(page, _poppler.render(_input, page, popplerDpi, popplerSeconds))
                            .first;
            const PopplerReader::Picture& before = known->second;
            if (!before.failure.isEmpty()) {
                notCompared(before.failure);
                continue;
            }
            const PopplerReader::Picture after = _poppler.render(output, page, popplerDpi, 2 * popplerSeconds);
            if (after.spent) {
                notCompared(after.failure);
                continue;
            }
            if (!after.failure.isEmpty())
                return QStringLiteral("poppler does not draw page %1: %2").arg(page + 1).arg(after.failure);
            if (after.image.size() != before.image.size())
                return QStringLiteral("poppler draws page %1 at %2 x %3 px instead of %4 x %5")
                    .arg(page + 1)
                    .arg(after.image.width())
                    .arg(after.image.height())
                    .arg(before.image.width())
                    .arg(before.image.height());
            if (!drawnUnlike(after.image, before.image))
                return QStringLiteral("poppler draws page %1 as the source: the stamp does not show").arg(page + 1);
        }
        return {};
    }

    // Whether the engine draws the source's page within the operations' page
    // budget; asked once for every sampled page.
    bool engineDraws(int page)
    {
        if (!_engineDrawn)
            _engineDrawn = runTask(drawnPages(_input, samplePages()), operationMs);
        return _engineDrawn->contains(page);
    }

    static QCoro::Task<QSet<int>> drawnPages(QString path, std::set<int> pages)
    {
        auto pdf = sheaf::Pdf::create();
        const auto source = std::make_shared<sheaf::FileSource>(path, QFileInfo(path).size());
        QSet<int> out;
        try {
            auto doc = co_await pdf->open(source);
            for (int page : pages) {
                try {
                    auto drawn = doc->render(sheaf::PdfPagesSingle{page}, sheaf::PdfRenderSize{100, 100});
                    auto it = co_await drawn.begin();
                    if (it != drawn.end())
                        out.insert(page);
                } catch (...) {
                    // not drawn
                }
            }
            co_await doc->dispose();
        } catch (...) {
            // nothing drawn
        }
        co_await pdf->dispose();
        co_return out;
    }

    static QCoro::Task<QStringList> pageTexts(QString path, std::optional<QString> password = std::nullopt)
    {
        // The read-back must not hit the small page budget the operations run
        // under: a page just under it in the source may come out just over it
        // in the output, which would count as lost though nothing changed.
        // Its lanes read the budget when they are spawned, on this thread.
        const EngineDefaultPageTime defaultPageTime;
        auto pdf = sheaf::Pdf::create();
        const auto source = std::make_shared<sheaf::FileSource>(path, QFileInfo(path).size());
        QStringList out;
        std::exception_ptr failure;
        try {
            auto doc = co_await pdf->open(source, password);
            for (int i = 0; i < doc->pageCount(); ++i)
                out.append((co_await doc->extract(sheaf::PdfPagesSingle{i})).simplified());
            co_await doc->dispose();
        } catch (...) {
            failure = std::current_exception();
        }
        co_await pdf->dispose();
        if (failure)
            std::rethrow_exception(failure);
        co_return out;
    }

    // Every file under the run's folder.
    QSet<QString> files() const
    {
        QSet<QString> out;
        QDirIterator it(_dir.path(), QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
        while (it.hasNext())
            out.insert(QDir(_dir.path()).relativeFilePath(it.next()));
        return out;
    }

    void report(const char* name, const QString& line)
    {
        std::printf("%s: %s\n", name, line.simplified().toUtf8().constData());
        std::fflush(stdout);
    }

    // Runs one operation, checks its outputs, removes them (unless keep) and
    // looks for anything else it left.
    void operation(const char* name, const std::function<QStringList()>& run, const Check& check, bool remove = true)
    {
        QStringList outputs;
        QString line;
        _notCompared.clear();
        try {
            outputs = run();
            QString wrong;
            try {
                wrong = check(outputs);
            } catch (...) {
                wrong = QStringLiteral("the output does not open: ") + failureText(std::current_exception());
            }
            if (!wrong.isEmpty())
                line = QStringLiteral("lost: ") + wrong;
            else if (!_notCompared.isEmpty())
                line = QStringLiteral("ok: poppler did not compare: ") + _notCompared.join(QStringLiteral("; "));
            else
                line = QStringLiteral("ok");
        } catch (...) {
            line = QStringLiteral("error: ") + failureText(std::current_exception());
        }
        QSet<QString> kept;
        for (const QString& output : outputs) {
            if (remove)
                QFile::remove(output);
            else
                kept.insert(QDir(_dir.path()).relativeFilePath(output));
        }
        QStringList left;
        for (const QString& file : files())
            if (!_before.contains(file) && !kept.contains(file))
                left.append(file);
        if (!left.isEmpty() && !line.startsWith(QLatin1String("lost"))) {
            left.sort();
            line = QStringLiteral("left: ") + left.join(QLatin1Char(' '));
            for (const QString& file : left)
                QFile::remove(_dir.filePath(file));
        }
        report(name, line);
    }

    QTemporaryDir _dir;
    orvel::PreferenceStore _prefs;
    std::unique_ptr<orvel::StorageService> _storage;
    std::unique_ptr<orvel::ImageService> _images;
    std::unique_ptr<PdfService> _service;
    QString _input;
    std::optional<QStringList> _texts; // the source's pages
    QSet<QString> _before;
    int _pageCount = 0; // the source's, as MuPDF reads it
    PopplerReader _poppler{popplerFileSeconds};
    std::optional<PopplerReader::Text> _popplerSource;
    bool _popplerSourceRead = false; // poppler read it, whatever its page count
    std::map<int, PopplerReader::Picture> _popplerSourcePictures;
    std::optional<QSet<int>> _engineDrawn; // the sampled pages of the source the engine draws
    QStringList _notCompared; // by poppler, in the running operation
};

} // namespace

void runOperations(const QString& file)
{
    Run run(file);
    run.all();
}

} // namespace pdf_corpus_ops
