#pragma once
// ParsedDocumentScreen: the loading screen of the viewers whose files are
// parsed in a background worker (flow reader, slide deck, spreadsheet). It
// runs the loader, shows OfficeLoading (its slow hint after 6 seconds) or
// OfficeError with a retry, and once the model is there hands the whole
// screen to the viewer its builder makes of the model. Every load and the
// screen's end raise the load generation, so a result or a timer of an older
// load changes nothing; the parse itself is not stopped. Main thread only.
#include "core/document_type.h"
#include "screens/viewers/viewer_load_frame.h"

#include <QCoroTask>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <any>
#include <exception>
#include <functional>
#include <memory>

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

    // The builder of a View made as View(file, model).
    template <typename View, typename Model>
    static Builder viewOf(const QString& file)
    {
        return eraseBuilder<Model>([file](QWidget*, const Model& model) { return new View(file, model); });
    }

    const QString& file() const { return _file; }
    ViewState viewState() const;
    bool slow() const { return _frame->slow(); }
    quint64 loadGeneration() const { return _generation; }
    std::exception_ptr error() const { return _frame->error(); }
    // The viewer built from the model, once shown.
    QWidget* viewer() const { return _viewer; }
    ViewerTitleBar* titleBar() const { return _frame->titleBar(); }
    QWidget* stateView() const { return _frame->stateView(); }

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

    QString _file;
    DocumentType _type;
    Loader _loader;
    Builder _builder;
    bool _slides;
    std::any _model;
    bool _started = false;
    quint64 _generation = 0;
    ViewerLoadFrame* _frame;
    QWidget* _viewer = nullptr;
};

} // namespace orvel
