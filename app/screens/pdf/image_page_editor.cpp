#include "screens/pdf/image_page_editor.h"

#include "app_scope.h"
#include "app_services.h"
#include "core/async_tasks.h"
#include "services/image/image_service.h"
#include "services/io/file_write.h"
#include "ui/catalogue_of.h"
#include "ui/dialogs/dialogs.h"
#include "ui/dialogs/notice_host.h"

#include <QFrame>
#include <QTimer>

#include <algorithm>

namespace orvel {

ImagePageEditor::ImagePageEditor(QWidget* screen, BusyState* busy, std::function<void()> refresh,
                                 std::function<QString(const AppLocalizations&)> removedText, bool ownsSources)
    : QObject(screen)
    , _screen(screen)
    , _busy(busy)
    , _refresh(std::move(refresh))
    , _removedText(std::move(removedText))
    , _ownsSources(ownsSources)
{
}

ImagePageEditor::~ImagePageEditor()
{
    discardRemoved();
}

QStringList ImagePageEditor::files() const
{
    QStringList out;
    for (const ImagePdfPage& page : _pages) {
        out << page.file;
    }
    return out;
}

int ImagePageEditor::selected() const
{
    return _pages.isEmpty() ? 0 : std::clamp(_selected, 0, int(_pages.size()) - 1);
}

int ImagePageEditor::indexOfKey(int key) const
{
    for (int i = 0; i < _pages.size(); ++i) {
        if (_pages[i].key == key) {
            return i;
        }
    }
    return -1;
}

void ImagePageEditor::append(const QStringList& files)
{
    if (files.isEmpty()) {
        return;
    }
    _busy->edited([&] {
        _selected = int(_pages.size());
        for (const QString& file : files) {
            _pages.append(ImagePdfPage{file, file, ScanFilter::original, 0, 0, 0, false, _nextKey++});
        }
    });
}

bool ImagePageEditor::select(int index)
{
    if (index < 0 || index >= _pages.size() || index == _selected) {
        return false;
    }
    _selected = index;
    return true;
}

void ImagePageEditor::toggleAdjust(int index)
{
    if (index < 0 || index >= _pages.size()) {
        return;
    }
    _pages[index].adjustOpen = !_pages[index].adjustOpen;
    _refresh();
}

void ImagePageEditor::setAdjusting(int index, double brightness, double contrast)
{
    if (_busy->busy() || index < 0 || index >= _pages.size()) {
        return;
    }
    _pages[index].brightness = std::clamp(brightness, -1.0, 1.0);
    _pages[index].contrast = std::clamp(contrast, -1.0, 1.0);
}

QCoro::Task<bool> ImagePageEditor::edit(int index, int addTurns, std::optional<ScanFilter> filter, bool reset)
{
    if (_busy->busy() || index < 0 || index >= _pages.size()) {
        co_return false;
    }
    QPointer<ImagePageEditor> self(this);
    ImagePdfPage& page = _pages[index];
    const ImagePdfPage before = page;
    if (reset) {
        page.brightness = 0;
        page.contrast = 0;
    }
    page.filter = filter.value_or(reset ? ScanFilter::original : page.filter);
    page.quarterTurns = ((page.quarterTurns + addTurns) % 4 + 4) % 4;
    const int key = page.key;
    const ImagePdfPage settings = page;
    ImageService* images = AppScope::of(_screen).images();
    BusyState::Work work = [self, images, key, settings] { return editJob(self, images, key, settings); };
    QCoro::Task<bool> running = _busy->runBusy(std::move(work));
    const bool done = co_await std::move(running);
    if (!self) {
        co_return done;
    }
    const int now = self->indexOfKey(key);
    if (!done && now >= 0) {
        ImagePdfPage& back = self->_pages[now];
        back.filter = before.filter;
        back.quarterTurns = before.quarterTurns;
        back.brightness = before.brightness;
        back.contrast = before.contrast;
    }
    self->_refresh();
    co_return done;
}

void ImagePageEditor::applyRender(int index, const QString& rendered)
{
    ImagePdfPage& page = _pages[index];
    const QString previous = page.file;
    page.file = rendered;
    if (previous != page.source) {
        deleteQuietlyNow(previous);
    }
}

JobTask<void> ImagePageEditor::editJob(QPointer<ImagePageEditor> self, ImageService* images, int key,
                                       ImagePdfPage settings)
{
    JobTask<QString> rendering = images->editScanPage(settings.source, settings.filter, settings.quarterTurns,
                                                      settings.brightness, settings.contrast);
    const QString rendered = co_await std::move(rendering);
    const int index = self ? self->indexOfKey(key) : -1;
    if (index < 0) {
        // The page went meanwhile; its render has no one to show it.
        deleteQuietlyNow(rendered);
        co_return;
    }
    const bool applied = self->_busy->setState([&] { self->applyRender(index, rendered); });
    if (!applied) {
        deleteQuietlyNow(rendered);
    }
}

QCoro::Task<bool> ImagePageEditor::filterAll(std::optional<ScanFilter> filter)
{
    if (_busy->busy() || _pages.isEmpty()) {
        co_return false;
    }
    QPointer<ImagePageEditor> self(this);
    ImageService* images = AppScope::of(_screen).images();
    BusyState::Work work = [self, images, filter] { return filterAllJob(self, images, filter); };
    QCoro::Task<bool> running = _busy->runBusy(std::move(work));
    const bool done = co_await std::move(running);
    if (self) {
        self->_refresh();
    }
    co_return done;
}

JobTask<void> ImagePageEditor::filterAllJob(QPointer<ImagePageEditor> self, ImageService* images,
                                            std::optional<ScanFilter> filter)
{
    QList<int> keys;
    for (const ImagePdfPage& page : self->_pages) {
        keys << page.key;
    }
    for (int key : keys) {
        const int index = self ? self->indexOfKey(key) : -1;
        if (index < 0) {
            continue;
        }
        ImagePdfPage settings = self->_pages[index];
        settings.filter = filter.value_or(ScanFilter::original);
        if (!filter) {
            settings.brightness = 0;
            settings.contrast = 0;
        }
        JobTask<QString> rendering = images->editScanPage(settings.source, settings.filter, settings.quarterTurns,
                                                          settings.brightness, settings.contrast);
        // A page that fails keeps its settings: they change with its new picture only.
        const QString rendered = co_await std::move(rendering);
        const int now = self ? self->indexOfKey(key) : -1;
        if (now < 0) {
            deleteQuietlyNow(rendered);
            continue;
        }
        const bool applied = self->_busy->setState([&] {
            ImagePdfPage& page = self->_pages[now];
            page.filter = settings.filter;
            page.brightness = settings.brightness;
            page.contrast = settings.contrast;
            self->applyRender(now, rendered);
        });
        if (!applied) {
            deleteQuietlyNow(rendered);
        }
    }
}

void ImagePageEditor::move(int from, int to)
{
    if (_busy->busy() || from < 0 || from >= _pages.size() || to < 0 || to >= _pages.size() || from == to) {
        return;
    }
    const int selectedKey = _pages[selected()].key;
    _busy->edited([&] {
        _pages.move(from, to);
        _selected = indexOfKey(selectedKey);
    });
    _refresh();
}

void ImagePageEditor::discard(const ImagePdfPage& page) const
{
    page.discard();
    if (_ownsSources && !page.source.isEmpty()) {
        deleteQuietlyNow(page.source);
    }
}

void ImagePageEditor::discardRemoved()
{
    if (_removed) {
        discard(_removed->second);
        _removed.reset();
    }
}

void ImagePageEditor::discardAll()
{
    for (const ImagePdfPage& page : std::as_const(_pages)) {
        discard(page);
    }
    _pages.clear();
    discardRemoved();
}

void ImagePageEditor::remove(int index)
{
    if (_busy->busy() || index < 0 || index >= _pages.size()) {
        return;
    }
    // A page removed before and not brought back is gone for good now.
    discardRemoved();
    _busy->edited([&] {
        _removed = std::make_pair(index, _pages.takeAt(index));
        if (index < _selected) {
            --_selected;
        }
        _selected = _pages.isEmpty() ? 0 : std::clamp(_selected, 0, int(_pages.size()) - 1);
    });
    _refresh();
    const int token = ++_removedToken;
    QPointer<ImagePageEditor> self(this);
    NoticeHost* notices = NoticeHost::of(_screen);
    if (notices) {
        notices->hideCurrent();
    }
    const AppLocalizations& l10n = l10nOf(_screen);
    showSnack(QPointer<QWidget>(_screen), _removedText(l10n), SnackAction{l10n.signPadUndo(), [self, token] {
                  if (!self || self->_removedToken != token || !self->_removed) {
                      return;
                  }
                  const std::pair<int, ImagePdfPage> removed = *std::exchange(self->_removed, std::nullopt);
                  self->_busy->edited([&] {
                      const int place = std::min(removed.first, int(self->_pages.size()));
                      self->_pages.insert(place, removed.second);
                      self->_selected = place;
                  });
                  self->_refresh();
              }});
    QPointer<QFrame> shown = notices ? notices->current() : nullptr;
    // The notice offers its undo for four seconds.
    QTimer::singleShot(undoMs, this, [self, token, notices = QPointer<NoticeHost>(notices), shown] {
        if (!self || self->_removedToken != token) {
            return;
        }
        if (notices && shown && notices->current() == shown) {
            notices->hideCurrent();
        }
        self->discardRemoved();
    });
}

} // namespace orvel
