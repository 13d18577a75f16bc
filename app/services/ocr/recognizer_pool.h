#pragma once
// RecognizerPool: the recognisers of one owner (the service's shared one, or
// one recognize call's own), one per worker thread that uses it. A worker
// takes an idle recogniser or loads a new one (or, while another loads, waits
// for whichever comes free first), reads one picture and gives it back, so
// no recogniser is ever used by two threads at once and at most as many are
// loaded as pages are read at the same time. The pictures are read
// on the recognition threads: as many as the machine has cores, and at most
// maxRecognizers, since each recogniser at work holds a model and a page's
// working memory of its own. Tesseract shares what it can of one model
// between its instances: the word lists (most of the Latin model) are
// cached once per process, so a recogniser after the first adds about
// 12 MiB (its network and settings); its API has no way to share the
// network itself, and loading from memory copies the buffer all the same.
//
// The pool is shared with its running workers: whoever drops it last (the
// owner, or the worker of the last page) unloads what it holds.
#include "services/ocr/ocr_line.h"
#include "services/ocr/text_recognizer.h"
#include "sheaf/types/pdf_values.h"

#include <QByteArray>
#include <QCoroTask>
#include <QList>
#include <QString>

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <vector>

class QThreadPool;

namespace orvel {

class TextRecognizer;

class RecognizerPool : public std::enable_shared_from_this<RecognizerPool> {
public:
    explicit RecognizerPool(QString dataFolder);
    ~RecognizerPool();

    // The most recognisers one process keeps at work: past it, each one more
    // costs its memory for little speed.
    static constexpr int maxRecognizers = 4;
    // How many pictures are read at the same time at most.
    static int width();

    // The lines of a picture file, of encoded picture bytes; the whole text
    // of a picture file or of encoded bytes. A picture that cannot be decoded
    // fails with OperationError; a model that cannot load with
    // TextRecognitionUnavailable. A set cancelled flag stops the reading
    // early with what was found (the caller checks its job); detection as
    // for TextRecognizer::readLines.
    QCoro::Task<QList<OcrLine>> linesOfFile(QString path, std::shared_ptr<std::atomic_bool> cancelled = {},
                                            TextLayout layout = TextLayout::blocks,
                                            ScriptDetection detection = ScriptDetection::ask);
    QCoro::Task<QList<OcrLine>> linesOfBytes(QByteArray bytes, std::shared_ptr<std::atomic_bool> cancelled = {},
                                             ScriptDetection detection = ScriptDetection::ask);
    QCoro::Task<OcrText> textOfFile(QString path, std::shared_ptr<std::atomic_bool> cancelled = {},
                                    ScriptDetection detection = ScriptDetection::ask);
    QCoro::Task<OcrText> textOfBytes(QByteArray bytes, std::shared_ptr<std::atomic_bool> cancelled = {},
                                     ScriptDetection detection = ScriptDetection::ask);
    // The same of a page rendered as bare RGB rows (TextRecognizer::loadRows)
    // at dpi dots per inch: no picture is encoded on the engine's lane, where
    // the pages of a document are rendered one after another, nor decoded
    // again.
    QCoro::Task<QList<OcrLine>> linesOfRows(sheaf::RenderedPage rows, std::shared_ptr<std::atomic_bool> cancelled = {},
                                            int dpi = TextRecognizer::assumedDpi,
                                            ScriptDetection detection = ScriptDetection::ask);
    QCoro::Task<OcrText> textOfRows(sheaf::RenderedPage rows, std::shared_ptr<std::atomic_bool> cancelled = {},
                                    int dpi = TextRecognizer::assumedDpi,
                                    ScriptDetection detection = ScriptDetection::ask);

    // Loads recognisers one after another on a worker until count are
    // loaded (idle or at work). A model's load holds three copies of its
    // file at once (about 270 MiB for the Latin one), so the pool never
    // loads two at once: a reading that finds no idle recogniser while
    // another loads waits for it, or for one given back, whichever comes
    // first. A caller about to read many pages starts this and reads on the
    // first recogniser while the others load. Fails as a reading would when
    // the model does not load. A set cancelled flag stops it between loads.
    QCoro::Task<void> load(int count, std::shared_ptr<std::atomic_bool> cancelled = {});

    // Recognisers loaded and not in use now, and loaded in all (for tests).
    int idleCount() const;
    int loadedCount() const;

private:
    std::unique_ptr<TextRecognizer> take();
    // A new recogniser, already counted in _loaded (uncounted again when
    // its model does not load).
    std::unique_ptr<TextRecognizer> loadCounted();
    // read(recognizer) with a recogniser taken for the call, given back also
    // when read fails. On a worker thread.
    template <typename Read>
    auto use(Read read);
    // fn(args...) on a recognition thread, then the heaps' free pages back
    // to the system, once fn has freed its picture.
    template <typename Fn, typename... Args>
    static auto onRecognitionThread(Fn fn, Args... args);
    void giveBack(std::unique_ptr<TextRecognizer> recognizer);
    static QThreadPool* threads();

    QString _dataFolder;
    mutable std::mutex _mutex;
    // Signalled when a recogniser is given back or a load ends.
    std::condition_variable _changed;
    std::vector<std::unique_ptr<TextRecognizer>> _idle;
    int _loaded = 0;
    // A model is being loaded (by load or by a reading): no second load
    // starts until it ends.
    bool _loading = false;
};

} // namespace orvel
