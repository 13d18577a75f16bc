#pragma once
// ParsedDocumentScreen: the loading screen of the viewers whose files are
// parsed in a background worker (flow reader, slide deck, spreadsheet). It
// runs the loader, shows OfficeLoading (its slow hint after 6 seconds) or
// OfficeError with a retry, and once the model is there hands the whole
// screen to the viewer its builder makes of the model. Every load and the
// screen's end raise the load generation, so a result or a timer of an older
// load changes nothing; the parse itself is not stopped. Main thread only.
#include "core/document_type.h"

#include <QCoroTask>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <any>
#include <exception>
#include <functional>
#include <memory>

class QStackedLayout;
class QTimer;

namespace orvel {

class ViewerTitleBar;

class ParsedDocumentScreen : public QWidget {
    Q_OBJECT
public:
    // The model travels type-erased; eraseLoader and eraseBuilder keep the types straight.
    using Loader = std::function<QCoro::Task<std::any>(QString path)>;
    using Builder = std::function<QWidget*(QWidget* context, const std::any& model)>;
    enum class ViewState { loading, shown, failed };

    static constexpr int slowAfterMs = 6000;

    ParsedDocumentScreen(QString file, DocumentType type, Loader loader, Builder builder, bool slides,
                         QWidget* parent = nullptr);
    ~ParsedDocumentScreen() override;

    // The typed loader and builder of a model, erased for the constructor.
    template <typename Model>
    static Loader eraseLoader(std::function<QCoro::Task<Model>(QString)> loader)
    {
        return [loader](QString path) { return loadErased<Model>(loader, std::move(path)); };
    }
    template <typename Model>
    static Builder eraseBuilder(std::function<QWidget*(QWidget*, const Model&)> builder)
    {
        return [builder](QWidget* context, const std::any& model) {
            return builder(context, *std::any_cast<std::shared_ptr<const Model>>(model));
        };
    }

    const QString& file() const { return _file; }
    ViewState viewState() const;
    bool slow() const { return _slow; }
    quint64 loadGeneration() const { return _generation; }
    std::exception_ptr error() const { return _error; }
    // The viewer built from the model, once shown.
    QWidget* viewer() const { return _viewer; }
    ViewerTitleBar* titleBar() const { return _bar; }
    QWidget* stateView() const { return _state; }

    void load();

protected:
    void showEvent(QShowEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    template <typename Model>
    static QCoro::Task<std::any> loadErased(std::function<QCoro::Task<Model>(QString)> loader, QString path)
    {
        QCoro::Task<Model> loading = loader(std::move(path));
        Model model = co_await std::move(loading);
        co_return std::any(std::make_shared<const Model>(std::move(model)));
    }
    static QCoro::Task<void> loadOn(QPointer<ParsedDocumentScreen> self, Loader loader, quint64 generation,
                                    QString path);
    void showState();

    QString _file;
    DocumentType _type;
    Loader _loader;
    Builder _builder;
    bool _slides;
    std::any _model;
    std::exception_ptr _error;
    bool _slow = false;
    bool _started = false;
    quint64 _generation = 0;
    QTimer* _slowTimer;
    QStackedLayout* _stack;
    QWidget* _waiting;
    ViewerTitleBar* _bar;
    QWidget* _state = nullptr;
    QWidget* _viewer = nullptr;
};

} // namespace orvel
