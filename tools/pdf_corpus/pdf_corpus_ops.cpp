// The PDF service's operations over one PDF, as a user runs them: compress,
// rotate, split, merge with itself, text watermark, page numbers, protect and
// unlock (the protected output). Each output is opened again and checked: its
// page count, each page's rotation and box, each page's text, the stamp in
// each page's text, the password it asks for, and that the operation left no
// file behind.
//
// Each output is also read by poppler (see poppler_reader.h), a reader that
// does not share MuPDF's repairs: every page's text against the source's as
// poppler reads it, the stamp in each page's text, a stamped page drawn
// unlike the source's page (so a stamp the page's content clips away fails),
// and the protected output's text with either password and none without.
// An operation that keeps the page's look (all but the stamps; rotate turns
// it) has its first, middle and last pages drawn by MuPDF and by poppler
// and set against the source's drawn by the same reader (corpus_judge.h).
// A text judgement takes words, in order except on a turned page; an output
// that reads more than its source (a font the output's repair reads whole)
// is right. A source poppler cannot read, reads with other pages than MuPDF
// or reads only in part (its cap on a page's annotations) is not compared;
// an output poppler cannot read of a source it read is lost.
//
// One line per operation, printed as soon as it ends: "<operation>: ok",
// "<operation>: ok: not compared: <why>", "<operation>: error: <text>"
// (refused cleanly), "<operation>: lost: <what>" (success reported for a
// wrong result) or "<operation>: left: <files>". ORVEL_CORPUS_KEEP names a
// folder that keeps every output as <file stem>/<operation>/<output name>
// (spaces in the operation's name as underscores).
#include "pdf_corpus_ops.h"
#include "corpus_judge.h"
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
#include <QTransform>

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
// The engine draws the compared pages into a square of this many pixels, at
// about poppler's resolution for a page of A4.
constexpr int engineSide = 400;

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

// The words of a page that a reader judged (see judgeText) lost, in words
// for a report line; empty when it kept them.
QString textLost(const TextJudgement& judged)
{
    if (judged.verdict != TextJudgement::lost)
        return {};
    return judged.why.contains(QLatin1Char(' ')) ? judged.why : QStringLiteral("no ") + excerpt(judged.why);
}

// A page too small for a stamp of the sizes the check asks for: the stamp
// may not fit on it at all.
bool tooSmallForStamp(const sheaf::PdfPageInfo& page)
{
    return std::min(page.width, page.height) < 36 || std::max(page.width, page.height) < 72;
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
        : _prefs(_dir.filePath(QStringLiteral("prefs"))), _stem(QFileInfo(file).completeBaseName()),
          _keep(qEnvironmentVariable("ORVEL_CORPUS_KEEP"))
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
        _pages = pages;

        operation(
            "compress",
            [&] { return QStringList{runTask(_service->compress(_input, 60, orvel::JobContext()), operationMs).file}; },
            [&](const QStringList& out) { return sameContent(out, pages, 1); });
        operation(
            "rotate",
            [&] {
                return QStringList{
                    runTask(_service->rotate(_input, 90, std::nullopt, orvel::JobContext()), operationMs)};
            },
            [&](const QStringList& out) {
                const QString wrong = sameFacts(out.value(0), turned(pages, 90));
                if (!wrong.isEmpty())
                    return wrong;
                const QString text = sameText(out, 1, std::nullopt, WordOrder::free);
                return text.isEmpty() ? sameLook(out, 1, std::nullopt, 90) : text;
            });
        const int perPart = count > 1 ? (count + 1) / 2 : 1;
        operation(
            "split",
            [&] {
                return runTask(_service->split(
                                   _input, [](orvel::JobProgress) {}, perPart, orvel::JobContext()),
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
                if (!wrong.isEmpty())
                    return wrong;
                const QString text = sameText(out, 1);
                return text.isEmpty() ? sameLook(out, 1) : text;
            });
        operation(
            "merge",
            [&] {
                return QStringList{runTask(_service->merge({_input, _input}, orvel::JobContext()), operationMs)};
            },
            [&](const QStringList& out) {
                const QString wrong = sameFacts(out.value(0), pages + pages);
                if (!wrong.isEmpty())
                    return wrong;
                const QString text = sameText(out, 2);
                return text.isEmpty() ? sameLook(out, 2) : text;
            });
        operation(
            "watermark",
            [&] {
                return QStringList{runTask(_service->textWatermark(_input, mark, sheaf::PdfCorner::bottomRight, false,
                                                                   24, 0.5, 0, orvel::JobContext()),
                                           operationMs)};
            },
            [&](const QStringList& out) {
                QString wrong = sameFacts(out.value(0), pages);
                return wrong.isEmpty() ? stamped(out.value(0), [](int) { return mark; }) : wrong;
            });
        operation(
            "page numbers",
            [&] {
                return QStringList{
                    runTask(_service->pageNumbers(_input, sheaf::PdfCorner::bottomRight, 0, numberPrefix, 1, 10,
                                                  orvel::PageNumberStyle::plain, orvel::JobContext()),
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
            "protect",
            [&] { return QStringList{runTask(_service->protect(_input, password, orvel::JobContext()), operationMs)}; },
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
                const QString text = protectedText(locked);
                return text.isEmpty() ? sameLook(out, 1, password) : text;
            },
            false);
        if (locked.isEmpty()) {
            report("unlock", QStringLiteral("error: nothing was protected"));
        } else {
            operation(
                "unlock",
                [&] {
                    return QStringList{runTask(_service->unlock(locked, password, orvel::JobContext()), operationMs)};
                },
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

    // Page facts, text and look, for an operation that keeps all three.
    QString sameContent(const QStringList& outputs, const QList<sheaf::PdfPageInfo>& expected, int copies)
    {
        const QString wrong = sameFacts(outputs.value(0), expected);
        if (!wrong.isEmpty())
            return wrong;
        const QString text = sameText(outputs, copies);
        return text.isEmpty() ? sameLook(outputs, copies) : text;
    }

    // The outputs' pages, one after the other, read as the source's (copies
    // times over) by MuPDF, then by poppler; a hidden layer that lost its
    // optional content shows here.
    QString sameText(const QStringList& outputs, int copies, const std::optional<QString>& password = std::nullopt,
                     WordOrder order = WordOrder::kept)
    {
        if (_texts) {
            QStringList found;
            for (const QString& output : outputs)
                found += runTask(pageTexts(output, password), operationMs);
            const QString wrong = compareTexts(found, *_texts, copies, order);
            if (!wrong.isEmpty())
                return wrong;
        }
        if (!password)
            return popplerSameText(outputs, copies, {}, false, order);
        const QString wrong = popplerSameText(outputs, copies, *password, false, order);
        return wrong.isEmpty() ? popplerSameText(outputs, copies, *password, true, order) : wrong;
    }

    QString compareTexts(const QStringList& found, const QStringList& source, int copies, WordOrder order)
    {
        if (found.size() != source.size() * copies)
            return QStringLiteral("the text of %1 pages reads back").arg(found.size());
        for (qsizetype i = 0; i < found.size(); ++i) {
            const TextJudgement judged = judgeText(found[i], source[i % source.size()], order);
            const QString lost = textLost(judged);
            if (!lost.isEmpty())
                return QStringLiteral("the text of page %1 changed: it reads %2").arg(i + 1).arg(lost);
            if (judged.verdict == TextJudgement::readsBetter)
                _engineReadsBetter.insert(int(i % source.size()));
        }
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
    // poppler draws each sampled page unlike the source's. A page too small
    // for the stamp is not judged on it.
    QString stamped(const QString& output, const std::function<QString(int)>& stampOf)
    {
        const QStringList texts = runTask(pageTexts(output), operationMs);
        for (qsizetype i = 0; i < texts.size(); ++i)
            if (!texts[i].contains(stampOf(int(i))) && !smallPage(int(i)))
                return QStringLiteral("page %1 does not show \"%2\"").arg(i + 1).arg(stampOf(int(i)));
        const PopplerRead read = popplerRead({output});
        if (!read.read)
            return read.wrong;
        const QString wrongCount = popplerPageCount(read.pages.size(), 1);
        if (!wrongCount.isEmpty())
            return wrongCount;
        for (qsizetype i = 0; i < read.pages.size(); ++i)
            if (!read.pages[i].contains(stampOf(int(i))) && !smallPage(int(i)))
                return QStringLiteral("poppler reads no \"%1\" on page %2").arg(stampOf(int(i))).arg(i + 1);
        const PopplerReader::Text& source = popplerSource();
        if (!source.failure.isEmpty()) {
            notCompared(source.failure);
            return {};
        }
        for (qsizetype i = 0; i < read.pages.size(); ++i) {
            const QString lost =
                textLost(judgeText(read.pages[i], source.pages.value(i), WordOrder::free, stampOf(int(i))));
            if (!lost.isEmpty())
                return QStringLiteral("poppler reads %1 on page %2").arg(lost).arg(i + 1);
        }
        return popplerDrawsStamp(output);
    }

    // Whether the source's page is too small to judge its stamp on; says so.
    bool smallPage(int page)
    {
        if (page >= _pages.size() || !tooSmallForStamp(_pages[page]))
            return false;
        notCompared(QStringLiteral("page %1 (%2 x %3 pt) is too small for the stamp")
                        .arg(page + 1)
                        .arg(_pages[page].width)
                        .arg(_pages[page].height));
        return true;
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
    // cannot be set against the outputs', or only in part.
    const PopplerReader::Text& popplerSource()
    {
        if (!_popplerSource) {
            _popplerSource = _poppler.text(_input, popplerSeconds);
            _popplerSourceRead = _popplerSource->failure.isEmpty();
            if (!_popplerSourceRead)
                _popplerSource->failure
                    = QStringLiteral("poppler does not read the source: ") + _popplerSource->failure;
            else if (_popplerSource->capped)
                _popplerSource->failure = cappedSource;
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
            if (text.capped) {
                notCompared(cappedOutput);
                return out;
            }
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
    // times over).
    QString popplerSameText(const QStringList& outputs, int copies, const QString& password, bool asOwner,
                            WordOrder order)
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
            const TextJudgement judged = judgeText(read.pages[i], expected, order);
            const QString lost = textLost(judged);
            if (!lost.isEmpty())
                return QStringLiteral("poppler reads %1 on page %2 (%3 instead of %4)")
                    .arg(lost)
                    .arg(i + 1)
                    .arg(excerpt(read.pages[i]), excerpt(expected));
            if (judged.verdict == TextJudgement::readsBetter)
                _popplerReadsBetter.insert(int(i % source.pages.size()));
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

    // The sampled pages the engine draws within the operations' page budget,
    // noting those it does not (a bomb, which poppler is not asked to draw
    // either).
    std::set<int> drawablePages()
    {
        std::set<int> out;
        for (int page : samplePages()) {
            if (engineDraws(page))
                out.insert(page);
            else
                notCompared(QStringLiteral("the engine does not draw page %1 of the source").arg(page + 1));
        }
        return out;
    }

    // The source's page as poppler draws it, drawn once.
    const PopplerReader::Picture& popplerSourcePicture(int page, bool annotations)
    {
        auto& pictures = annotations ? _popplerSourcePictures : _popplerSourceStampless;
        auto known = pictures.find(page);
        if (known == pictures.end())
            known = pictures.emplace(page, _poppler.render(_input, page, popplerDpi, popplerSeconds, {}, annotations))
                        .first;
        return known->second;
    }

    // poppler's drawing of the source's page, or none (and why not noted):
    // poppler does not read the source, its time is spent, or it caps it.
    const QImage* popplerSourceDrawn(int page, bool annotations)
    {
        if (!popplerSource().failure.isEmpty()) {
            notCompared(popplerSource().failure);
            return nullptr;
        }
        const PopplerReader::Picture& before = popplerSourcePicture(page, annotations);
        if (before.capped) {
            notCompared(cappedSource);
            return nullptr;
        }
        if (!before.failure.isEmpty()) {
            notCompared(before.failure);
            return nullptr;
        }
        return &before.image;
    }

    // poppler draws the sampled pages of the stamped output unlike the
    // source's, annotations left out on both (one may cover the stamp). A
    // page dark where the stamp goes, or too small for it, is not judged.
    QString popplerDrawsStamp(const QString& output)
    {
        for (int page : drawablePages()) {
            const QImage* before = popplerSourceDrawn(page, false);
            if (!before)
                continue;
            const PopplerReader::Picture after =
                _poppler.render(output, page, popplerDpi, 2 * popplerSeconds, {}, false);
            if (after.spent) {
                notCompared(after.failure);
                continue;
            }
            if (!after.failure.isEmpty())
                return QStringLiteral("poppler does not draw page %1: %2").arg(page + 1).arg(after.failure);
            if (after.image.size() != before->size())
                return QStringLiteral("poppler draws page %1 at %2 x %3 px instead of %4 x %5")
                    .arg(page + 1)
                    .arg(after.image.width())
                    .arg(after.image.height())
                    .arg(before->width())
                    .arg(before->height());
            if (drawnUnlike(after.image, *before))
                continue;
            if (darkCorner(*before)) {
                notCompared(QStringLiteral("page %1 is dark where the stamp goes").arg(page + 1));
                continue;
            }
            if (smallPage(page))
                continue;
            return QStringLiteral("poppler draws page %1 as the source: the stamp does not show").arg(page + 1);
        }
        return {};
    }

    // Where the sampled pages of the source are in the outputs (copies
    // times over): the output and its page.
    struct Placed {
        QString output;
        int page = 0;
        int sourcePage = 0;
    };
    QList<Placed> placedPages(const QStringList& outputs, int copies)
    {
        QList<Placed> out;
        const std::set<int> drawable = drawablePages();
        if (drawable.empty())
            return out;
        // One output holds them all (its page count is checked before); the
        // parts of a split are counted.
        QList<int> counts;
        if (outputs.size() == 1)
            counts.append(copies * _pageCount);
        else
            for (const QString& output : outputs)
                counts.append(inspect(output).pageCount);
        for (int copy = 0; copy < copies; ++copy) {
            for (int page : drawable) {
                int at = copy * _pageCount + page;
                for (qsizetype i = 0; i < outputs.size(); ++i) {
                    if (at < counts[i]) {
                        out.append({outputs[i], at, page});
                        break;
                    }
                    at -= counts[i];
                }
            }
        }
        return out;
    }

    // The outputs' sampled pages drawn as the source's (turned by degrees),
    // by MuPDF and by poppler, each set against the same reader's drawing
    // of the source.
    QString sameLook(const QStringList& outputs, int copies, const std::optional<QString>& password = std::nullopt,
                     int degrees = 0)
    {
        const QList<Placed> placed = placedPages(outputs, copies);
        if (placed.isEmpty())
            return {};
        const QTransform turn = QTransform().rotate(degrees);
        if (!_engineSourcePictures) {
            std::set<int> pages;
            for (const Placed& p : placed)
                pages.insert(p.sourcePage);
            _engineSourcePictures = runTask(enginePictures(_input, pages, std::nullopt), operationMs);
        }
        std::map<QString, std::set<int>> wanted;
        for (const Placed& p : placed)
            wanted[p.output].insert(p.page);
        std::map<QString, std::map<int, QImage>> drawn;
        for (const auto& [output, pages] : wanted)
            drawn[output] = runTask(enginePictures(output, pages, password), operationMs);
        const auto named = [&](const Placed& p) {
            return outputs.size() > 1
                ? QStringLiteral("page %1 of %2").arg(p.page + 1).arg(QFileInfo(p.output).fileName())
                : QStringLiteral("page %1").arg(p.page + 1);
        };
        for (const Placed& p : placed) {
            const auto before = _engineSourcePictures->find(p.sourcePage);
            if (before == _engineSourcePictures->end()) {
                notCompared(QStringLiteral("the engine does not draw page %1 of the source").arg(p.sourcePage + 1));
                continue;
            }
            const auto after = drawn[p.output].find(p.page);
            if (after == drawn[p.output].end())
                return QStringLiteral("the engine does not draw %1").arg(named(p));
            const QString lost = lostLook(after->second, before->second.transformed(turn));
            if (!lost.isEmpty() && _engineReadsBetter.contains(p.sourcePage))
                notCompared(readsBetter(QStringLiteral("the engine"), p.sourcePage));
            else if (!lost.isEmpty())
                return QStringLiteral("the engine draws %1 unlike the source: %2").arg(named(p), lost);
        }
        // poppler keeps some annotations upright on a turned page (a note's
        // icon), so a turned page is compared without them.
        const bool annotations = degrees % 360 == 0;
        for (const Placed& p : placed) {
            const QImage* before = popplerSourceDrawn(p.sourcePage, annotations);
            if (!before)
                continue;
            const PopplerReader::Picture after = _poppler.render(p.output, p.page, popplerDpi, 2 * popplerSeconds,
                                                                 password ? *password : QString(), annotations);
            if (after.spent) {
                notCompared(after.failure);
                continue;
            }
            if (after.capped) {
                notCompared(cappedOutput);
                continue;
            }
            if (!after.failure.isEmpty())
                return QStringLiteral("poppler does not draw %1: %2").arg(named(p), after.failure);
            const QString lost = lostLook(after.image, before->transformed(turn));
            if (!lost.isEmpty() && _popplerReadsBetter.contains(p.sourcePage))
                notCompared(readsBetter(QStringLiteral("poppler"), p.sourcePage));
            else if (!lost.isEmpty())
                return QStringLiteral("poppler draws %1 unlike the source: %2").arg(named(p), lost);
        }
        return {};
    }

    // An output's page that a reader reads more of than the source's (a font
    // the output's repair draws, which the source's drawing lacks) draws
    // otherwise by right.
    static QString readsBetter(const QString& reader, int page)
    {
        return QStringLiteral("%1 reads more of page %2 than of the source's, so draws it otherwise")
            .arg(reader)
            .arg(page + 1);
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

    // The pages as the engine draws them into a square of engineSide
    // pixels, under its own page time (as pageTexts reads them); a page it
    // does not draw is left out.
    static QCoro::Task<std::map<int, QImage>> enginePictures(QString path, std::set<int> pages,
                                                             std::optional<QString> password)
    {
        const EngineDefaultPageTime defaultPageTime;
        auto pdf = sheaf::Pdf::create();
        const auto source = std::make_shared<sheaf::FileSource>(path, QFileInfo(path).size());
        std::map<int, QImage> out;
        try {
            auto doc = co_await pdf->open(source, password);
            for (int page : pages) {
                try {
                    auto drawn = doc->render(sheaf::PdfPagesSingle{page}, sheaf::PdfRenderSize{engineSide, engineSide});
                    auto it = co_await drawn.begin();
                    if (it != drawn.end()) {
                        const QImage image = QImage::fromData((*it).data, "PNG");
                        if (!image.isNull())
                            out.emplace(page, image);
                    }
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

    // A copy of each output in the keep folder, when one is named.
    void keep(const char* name, const QStringList& outputs) const
    {
        if (_keep.isEmpty())
            return;
        const QDir folder(QDir(_keep).filePath(_stem + QLatin1Char('/')
                                               + QString::fromUtf8(name).replace(QLatin1Char(' '), QLatin1Char('_'))));
        folder.mkpath(QStringLiteral("."));
        for (const QString& output : outputs) {
            const QString kept = folder.filePath(QFileInfo(output).fileName());
            QFile::remove(kept);
            QFile::copy(output, kept);
        }
    }

    // Runs one operation, checks its outputs, removes them (unless keep) and
    // looks for anything else it left.
    void operation(const char* name, const std::function<QStringList()>& run, const Check& check, bool remove = true)
    {
        QStringList outputs;
        QString line;
        _notCompared.clear();
        _engineReadsBetter.clear();
        _popplerReadsBetter.clear();
        try {
            outputs = run();
            keep(name, outputs);
            QString wrong;
            try {
                wrong = check(outputs);
            } catch (...) {
                wrong = QStringLiteral("the output does not open: ") + failureText(std::current_exception());
            }
            if (!wrong.isEmpty())
                line = QStringLiteral("lost: ") + wrong;
            else if (!_notCompared.isEmpty())
                line = QStringLiteral("ok: not compared: ") + _notCompared.join(QStringLiteral("; "));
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

    inline static const QString cappedSource =
        QStringLiteral("poppler stops reading the annotations of a page of the source (its limit)");
    inline static const QString cappedOutput =
        QStringLiteral("poppler stops reading the annotations of a page of the output (its limit)");

    QTemporaryDir _dir;
    orvel::PreferenceStore _prefs;
    std::unique_ptr<orvel::StorageService> _storage;
    std::unique_ptr<orvel::ImageService> _images;
    std::unique_ptr<PdfService> _service;
    QString _input;
    QString _stem;
    QString _keep; // where outputs are kept, if anywhere
    std::optional<QStringList> _texts; // the source's pages
    QSet<QString> _before;
    int _pageCount = 0; // the source's, as MuPDF reads it
    QList<sheaf::PdfPageInfo> _pages; // the source's
    PopplerReader _poppler{popplerFileSeconds};
    std::optional<PopplerReader::Text> _popplerSource;
    bool _popplerSourceRead = false; // poppler read it, whatever its page count
    std::map<int, PopplerReader::Picture> _popplerSourcePictures; // with annotations
    std::map<int, PopplerReader::Picture> _popplerSourceStampless; // without, for the stamps
    std::optional<QSet<int>> _engineDrawn; // the sampled pages of the source the engine draws
    std::optional<std::map<int, QImage>> _engineSourcePictures;
    QStringList _notCompared; // in the running operation
    QSet<int> _engineReadsBetter; // the source's pages, in the running operation
    QSet<int> _popplerReadsBetter;
};

} // namespace

void runOperations(const QString& file)
{
    Run run(file);
    run.all();
}

} // namespace pdf_corpus_ops
