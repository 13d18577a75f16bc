#include "screens/viewers/parsed_document_screen.h"

#include "core/async_tasks.h"
#include "screens/viewers/office_error.h"
#include "screens/viewers/office_loading.h"
#include "screens/viewers/viewer_actions.h"
#include "screens/viewers/viewer_title_bar.h"
#include "ui/kit/kit_paint.h"
#include "ui/navigation/navigator.h"

#include <QFileInfo>
#include <QPainter>
#include <QStackedLayout>
#include <QTimer>
#include <QVBoxLayout>

namespace orvel {

ParsedDocumentScreen::ParsedDocumentScreen(QString file, DocumentType type, Loader loader, Builder builder,
                                           bool slides, QWidget* parent)
    : QWidget(parent)
    , _file(std::move(file))
    , _type(type)
    , _loader(std::move(loader))
    , _builder(std::move(builder))
    , _slides(slides)
    , _slowTimer(new QTimer(this))
{
    setObjectName(QStringLiteral("ParsedDocumentScreen"));
    _slowTimer->setSingleShot(true);
    _slowTimer->setInterval(slowAfterMs);
    connect(_slowTimer, &QTimer::timeout, this, [this] {
        _slow = true;
        if (auto* loading = qobject_cast<OfficeLoading*>(_state)) {
            loading->setSlow(true);
        }
    });
    _stack = new QStackedLayout(this);
    _waiting = new QWidget;
    auto* column = new QVBoxLayout(_waiting);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    _bar = new ViewerTitleBar(QFileInfo(_file).fileName());
    column->addWidget(_bar);
    _stack->addWidget(_waiting);
}

ParsedDocumentScreen::~ParsedDocumentScreen()
{
    ++_generation;
}

ParsedDocumentScreen::ViewState ParsedDocumentScreen::viewState() const
{
    return _viewer ? ViewState::shown : _error ? ViewState::failed : ViewState::loading;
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
    _slowTimer->stop();
    _model.reset();
    _error = nullptr;
    _slow = false;
    if (_viewer) {
        _stack->removeWidget(_viewer);
        _viewer->deleteLater();
        _viewer = nullptr;
    }
    showState();
    _slowTimer->start();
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
    if (!self || self->_generation != generation) {
        co_return;
    }
    self->_slowTimer->stop();
    if (error) {
        self->_error = error;
        self->showState();
        co_return;
    }
    self->_model = std::move(model);
    self->_viewer = self->_builder(self.data(), self->_model);
    self->_stack->addWidget(self->_viewer);
    self->_stack->setCurrentWidget(self->_viewer);
}

void ParsedDocumentScreen::showState()
{
    delete _state;
    QPointer<ParsedDocumentScreen> self(this);
    if (_error) {
        _state = new OfficeError(_error, _file, [self] {
            if (self) {
                self->load();
            }
        });
        _bar->setActions(viewerActions(this, _file, _type));
    } else {
        _state = new OfficeLoading(_file, _slides, _slow, [self] {
            if (self) {
                popPageIfCurrent(self);
            }
        });
        _bar->setActions({});
    }
    static_cast<QVBoxLayout*>(_waiting->layout())->addWidget(_state, 1);
    _stack->setCurrentWidget(_waiting);
}

void ParsedDocumentScreen::paintEvent(QPaintEvent*)
{
    QPainter(this).fillRect(rect(), kit::roles(this).background);
}

} // namespace orvel
