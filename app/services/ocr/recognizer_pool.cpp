#include "services/ocr/recognizer_pool.h"

#include "core/operation_error.h"
#include "core/run_on_worker.h"
#include "services/ocr/text_recognizer.h"

#include <QThread>
#include <QThreadPool>

#include <algorithm>
#include <malloc.h>
#include <utility>

namespace orvel {

namespace {

QImage pictureOrFail(QImage image, const QString& what)
{
    if (image.isNull()) {
        throw OperationError(QStringLiteral("The picture could not be decoded: ") + what);
    }
    return image;
}

// The grey picture of a page's rows; the rows (three times its size) are
// dropped here, before the page waits for a recogniser and is read.
QImage greyOfRows(sheaf::RenderedPage rows)
{
    return pictureOrFail(TextRecognizer::loadRows(rows.data, rows.width, rows.height), QStringLiteral("page picture"));
}

// A page's pictures (its grey copy, the recogniser's page memory: tens of
// MiB) are freed into the heaps of the recognition threads, which glibc keeps
// for reuse and, split up, reuses poorly; handing their free pages back after
// each picture keeps a run's resident size near what it uses (at about 25 ms
// a page on that thread).
void releaseFreedPages()
{
#if defined(__GLIBC__)
    malloc_trim(0);
#endif
}

} // namespace

RecognizerPool::RecognizerPool(QString dataFolder) : _dataFolder(std::move(dataFolder)) {}

RecognizerPool::~RecognizerPool() = default;

int RecognizerPool::width()
{
    return std::clamp(QThread::idealThreadCount(), 1, maxRecognizers);
}

QThreadPool* RecognizerPool::threads()
{
    static QThreadPool pool;
    static const bool configured = [] {
        pool.setMaxThreadCount(width());
        return true;
    }();
    (void)configured;
    return &pool;
}

std::unique_ptr<TextRecognizer> RecognizerPool::take()
{
    std::unique_lock lock(_mutex);
    for (;;) {
        if (!_idle.empty()) {
            std::unique_ptr<TextRecognizer> recognizer = std::move(_idle.back());
            _idle.pop_back();
            return recognizer;
        }
        // One load at a time: a load briefly holds several copies of the
        // model. While another thread loads, this one waits for that
        // recogniser or one given back, whichever comes first.
        if (!_loading) {
            _loading = true;
            ++_loaded;
            lock.unlock();
            std::unique_ptr<TextRecognizer> recognizer = loadCounted();
            lock.lock();
            _loading = false;
            _changed.notify_all();
            return recognizer;
        }
        _changed.wait(lock);
    }
}

std::unique_ptr<TextRecognizer> RecognizerPool::loadCounted()
{
    try {
        return std::make_unique<TextRecognizer>(_dataFolder);
    } catch (...) {
        const std::lock_guard lock(_mutex);
        --_loaded;
        _loading = false;
        _changed.notify_all();
        throw;
    }
}

QCoro::Task<void> RecognizerPool::load(int count, std::shared_ptr<std::atomic_bool> cancelled)
{
    auto self = shared_from_this();
    auto work = runOnWorker(threads(), [self, count, cancelled] {
        for (;;) {
            {
                std::unique_lock lock(self->_mutex);
                self->_changed.wait(lock, [&] { return !self->_loading; });
                if (self->_loaded >= count || (cancelled && cancelled->load())) {
                    return;
                }
                self->_loading = true;
                ++self->_loaded;
            }
            std::unique_ptr<TextRecognizer> recognizer = self->loadCounted();
            const std::lock_guard lock(self->_mutex);
            self->_loading = false;
            self->_idle.push_back(std::move(recognizer));
            self->_changed.notify_all();
        }
    });
    // Named: GCC 12 destroys a temporary of the co_await twice.
    co_await std::move(work);
}

template <typename Fn, typename... Args>
auto RecognizerPool::onRecognitionThread(Fn fn, Args... args)
{
    return runOnWorker(
        threads(),
        [fn = std::move(fn)](Args... values) mutable {
            auto result = fn(std::move(values)...);
            releaseFreedPages();
            return result;
        },
        std::move(args)...);
}

template <typename Read>
auto RecognizerPool::use(Read read)
{
    std::unique_ptr<TextRecognizer> recognizer = take();
    try {
        auto result = read(*recognizer);
        giveBack(std::move(recognizer));
        return result;
    } catch (...) {
        giveBack(std::move(recognizer));
        throw;
    }
}

void RecognizerPool::giveBack(std::unique_ptr<TextRecognizer> recognizer)
{
    const std::lock_guard lock(_mutex);
    _idle.push_back(std::move(recognizer));
    _changed.notify_all();
}

int RecognizerPool::idleCount() const
{
    const std::lock_guard lock(_mutex);
    return int(_idle.size());
}

int RecognizerPool::loadedCount() const
{
    const std::lock_guard lock(_mutex);
    return _loaded;
}

QCoro::Task<QList<OcrLine>> RecognizerPool::linesOfFile(QString path, std::shared_ptr<std::atomic_bool> cancelled,
                                                        TextLayout layout, ScriptDetection detection)
{
    auto self = shared_from_this();
    auto work = onRecognitionThread([self, path, cancelled, layout, detection] {
        const QImage image = pictureOrFail(TextRecognizer::loadFile(path), path);
        return self->use([&](TextRecognizer& recognizer) {
            return recognizer.readLines(image, cancelled.get(), layout, TextRecognizer::assumedDpi, detection);
        });
    });
    // Named: GCC 12 destroys a temporary of the co_await twice.
    auto result = co_await std::move(work);
    co_return result;
}

QCoro::Task<QList<OcrLine>> RecognizerPool::linesOfBytes(QByteArray bytes, std::shared_ptr<std::atomic_bool> cancelled,
                                                         ScriptDetection detection)
{
    auto self = shared_from_this();
    auto work = onRecognitionThread([self, bytes, cancelled, detection] {
        const QImage image = pictureOrFail(TextRecognizer::loadBytes(bytes), QStringLiteral("page picture"));
        return self->use([&](TextRecognizer& recognizer) {
            return recognizer.readLines(image, cancelled.get(), TextLayout::blocks, TextRecognizer::assumedDpi,
                                        detection);
        });
    });
    // Named: GCC 12 destroys a temporary of the co_await twice.
    auto result = co_await std::move(work);
    co_return result;
}

QCoro::Task<OcrText> RecognizerPool::textOfFile(QString path, std::shared_ptr<std::atomic_bool> cancelled,
                                                ScriptDetection detection)
{
    auto self = shared_from_this();
    auto work = onRecognitionThread([self, path, cancelled, detection] {
        const QImage image = pictureOrFail(TextRecognizer::loadFile(path), path);
        return self->use([&](TextRecognizer& recognizer) {
            return recognizer.readText(image, cancelled.get(), TextRecognizer::assumedDpi, detection);
        });
    });
    // Named: GCC 12 destroys a temporary of the co_await twice.
    auto result = co_await std::move(work);
    co_return result;
}

QCoro::Task<OcrText> RecognizerPool::textOfBytes(QByteArray bytes, std::shared_ptr<std::atomic_bool> cancelled,
                                                 ScriptDetection detection)
{
    auto self = shared_from_this();
    auto work = onRecognitionThread([self, bytes, cancelled, detection] {
        const QImage image = pictureOrFail(TextRecognizer::loadBytes(bytes), QStringLiteral("page picture"));
        return self->use([&](TextRecognizer& recognizer) {
            return recognizer.readText(image, cancelled.get(), TextRecognizer::assumedDpi, detection);
        });
    });
    // Named: GCC 12 destroys a temporary of the co_await twice.
    auto result = co_await std::move(work);
    co_return result;
}

QCoro::Task<QList<OcrLine>> RecognizerPool::linesOfRows(sheaf::RenderedPage rows,
                                                        std::shared_ptr<std::atomic_bool> cancelled, int dpi,
                                                        ScriptDetection detection)
{
    auto self = shared_from_this();
    auto work = onRecognitionThread(
        [self, cancelled, dpi, detection](sheaf::RenderedPage rows) {
            const QImage image = greyOfRows(std::move(rows));
            return self->use([&](TextRecognizer& recognizer) {
                return recognizer.readLines(image, cancelled.get(), TextLayout::blocks, dpi, detection);
            });
        },
        std::move(rows));
    // Named: GCC 12 destroys a temporary of the co_await twice.
    auto result = co_await std::move(work);
    co_return result;
}

QCoro::Task<OcrText> RecognizerPool::textOfRows(sheaf::RenderedPage rows, std::shared_ptr<std::atomic_bool> cancelled,
                                                int dpi, ScriptDetection detection)
{
    auto self = shared_from_this();
    auto work = onRecognitionThread(
        [self, cancelled, dpi, detection](sheaf::RenderedPage rows) {
            const QImage image = greyOfRows(std::move(rows));
            return self->use([&](TextRecognizer& recognizer) {
                return recognizer.readText(image, cancelled.get(), dpi, detection);
            });
        },
        std::move(rows));
    // Named: GCC 12 destroys a temporary of the co_await twice.
    auto result = co_await std::move(work);
    co_return result;
}

} // namespace orvel
