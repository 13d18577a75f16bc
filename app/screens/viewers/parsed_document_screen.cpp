/*
 * Runs a loader when first shown and builds the viewer from the model it yields. load() takes a
 * new generation number, clears the old model and viewer and starts loadOn, which ends in the
 * frame's failure state or in the built viewer. The builder gets a reference to _model, so the
 * model is stored before the builder runs.
 */
#include "screens/viewers/parsed_document_screen.h"

#include "core/async_tasks.h"
#include "ui/kit/kit_paint.h"

#include <QPainter>

namespace orvel {

ParsedDocumentScreen::ParsedDocumentScreen(QString file, DocumentType type, Loader loader, Builder builder, bool slides,
                                           QWidget* parent)
    : QWidget(parent), _file(std::move(file)), _type(type), _loader(std::move(loader)), _builder(std::move(builder)),
      _slides(slides), _frame(new ViewerLoadFrame(this, _file, _type, _slides, slowAfterMs, [this] { load(); }))
{
    setObjectName(QStringLiteral("ParsedDocumentScreen"));
}

ParsedDocumentScreen::~ParsedDocumentScreen()
{
    ++_generation;
}

ParsedDocumentScreen::ViewState ParsedDocumentScreen::viewState() const
{
    return _viewer ? ViewState::shown : _frame->error() ? ViewState::failed : ViewState::loading;
}

void ParsedDocumentScreen::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    if (!_started) {
        _started = true;
        load();
    }
}

void ParsedDocumentScreen::load()
{
    const quint64 generation = ++_generation;
    _model.reset();
    if (_viewer) {
        // A reload after a success still has a viewer. Clearing the pointer matters because
        // viewState() tests it first and would go on saying shown.
        _frame->drop(_viewer);
        _viewer = nullptr;
    }
    _frame->wait();
    unawaited(loadOn(this, _loader, generation, _file), QStringLiteral("ParsedDocumentScreen.load"));
}

QCoro::Task<void> ParsedDocumentScreen::loadOn(QPointer<ParsedDocumentScreen> self, Loader loader,
                                               quint64 generation, QString path)
{
    std::any model;
    std::exception_ptr error;
    try {
        QCoro::Task<std::any> loading = loader(std::move(path));
        model = co_await std::move(loading);
    } catch (...) {
        error = std::current_exception();
    }
    // Checked before the screen is touched: it may be gone, or a later load() may own the frame by
    // now.
    if (!self || self->_generation != generation) {
        co_return;
    }
    self->_frame->settle();
    if (error) {
        self->_frame->fail(error);
        co_return;
    }
    self->_model = std::move(model);
    self->_viewer = self->_builder(self.data(), self->_model);
    self->_frame->show(self->_viewer);
}

void ParsedDocumentScreen::paintEvent(QPaintEvent*)
{
    QPainter(this).fillRect(rect(), kit::roles(this).background);
}

} // namespace orvel
