// The PDF service's operations over one PDF, as a user runs them: compress,
// rotate, split, merge with itself, text watermark, page numbers, protect and
// unlock (the protected output). Each output is opened again and checked: its
// page count, each page's rotation and box, the stamp in each page's text,
// the password it asks for, and that the operation left no file behind.
//
// One line per operation, printed as soon as it ends: "<operation>: ok",
// "<operation>: error: <text>" (refused cleanly), "<operation>: lost: <what>"
// (success reported for a wrong result) or "<operation>: left: <files>".
#include "pdf_corpus_ops.h"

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
#include <QSet>
#include <QTemporaryDir>

#include <cmath>
#include <cstdio>
#include <functional>
#include <memory>
#include <optional>

namespace pdf_corpus_ops {

namespace {

using orvel::PdfInspection;
using orvel::PdfService;
using orvel::testing::runTask;

constexpr int operationMs = 10 * 60 * 1000;
const QString password = QStringLiteral("corpus-pass");
const QString mark = QStringLiteral("ORVELMARK");
const QString numberPrefix = QStringLiteral("PN-");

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

        operation(
            "compress", [&] { return QStringList{runTask(_service->compress(_input, 60), operationMs).file}; },
            [&](const QStringList& out) { return sameContent(out, pages, 1); });
        operation(
            "rotate", [&] { return QStringList{runTask(_service->rotate(_input, 90), operationMs)}; },
            [&](const QStringList& out) {
                const QString wrong = sameFacts(out.value(0), turned(pages, 90));
                return wrong.isEmpty() ? sameText(out, 1) : wrong;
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
                return QString();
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
    // times over); a hidden layer that lost its optional content shows here.
    QString sameText(const QStringList& outputs, int copies)
    {
        if (!_texts)
            return {};
        QStringList found;
        for (const QString& output : outputs)
            found += runTask(pageTexts(output), operationMs);
        QStringList expected;
        for (int c = 0; c < copies; ++c)
            expected += *_texts;
        if (found.size() != expected.size())
            return QStringLiteral("the text of %1 pages reads back").arg(found.size());
        for (qsizetype i = 0; i < found.size(); ++i)
            if (found[i] != expected[i])
                return QStringLiteral("the text of page %1 changed").arg(i + 1);
        return {};
    }

    // Every page's text shows its stamp.
    QString stamped(const QString& output, const std::function<QString(int)>& stampOf)
    {
        const QStringList texts = runTask(pageTexts(output), operationMs);
        for (qsizetype i = 0; i < texts.size(); ++i)
            if (!texts[i].contains(stampOf(int(i))))
                return QStringLiteral("page %1 does not show \"%2\"").arg(i + 1).arg(stampOf(int(i)));
        return {};
    }

    static QCoro::Task<QStringList> pageTexts(QString path)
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
            auto doc = co_await pdf->open(source);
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
        try {
            outputs = run();
            QString wrong;
            try {
                wrong = check(outputs);
            } catch (...) {
                wrong = QStringLiteral("the output does not open: ") + failureText(std::current_exception());
            }
            line = wrong.isEmpty() ? QStringLiteral("ok") : QStringLiteral("lost: ") + wrong;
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
};

} // namespace

void runOperations(const QString& file)
{
    Run run(file);
    run.all();
}

} // namespace pdf_corpus_ops
