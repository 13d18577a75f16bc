#pragma once
// OfficeViewerScreen: a DOCX or PPTX file shown through its PDF conversion.
// It asks its loader (by default the office preview service, which caches
// and shares conversions) for the PDF with a cancel token of its own, shows
// OfficeLoading (the large-file hint after 8 seconds, Cancel leaves) or
// OfficeError with a retry, and once the PDF is there hands over to the PDF
// viewer (DOCX) or the slide viewer (PPTX), which carry the actions on the
// source file and "Save as PDF". A retry or leaving cancels the load's
// token, so a superseded answer is never shown and a conversion nobody waits
// for any more stops. Main thread only.
#include "core/document_type.h"
#include "screens/viewers/viewer_load_frame.h"
#include "services/jobs/job_context.h"

#include <QCoroTask>
#include <QList>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <exception>
#include <functional>
#include <memory>
#include <optional>

namespace orvel {

class ViewerTitleBar;

class OfficeViewerScreen : public QWidget {
    Q_OBJECT
public:
    using PdfLoader
        = std::function<QCoro::Task<QString>(QPointer<QWidget> context, QString source, std::shared_ptr<CancelToken>)>;
    enum class ViewState { loading, shown, failed };
    static constexpr int slowAfterMs = 8000;

    // An empty loader is the office preview service's.
    OfficeViewerScreen(QString file, DocumentType type, PdfLoader loader = {}, QWidget* parent = nullptr);
    ~OfficeViewerScreen() override;

    ViewState viewState() const;
    bool slow() const { return _frame->slow(); }
    const std::optional<QString>& pdf() const { return _pdf; }
    std::exception_ptr error() const { return _frame->error(); }
    ViewerTitleBar* titleBar() const { return _frame->titleBar(); }
    QWidget* stateView() const { return _frame->stateView(); }
    // The PDF or slide viewer, once shown.
    QWidget* viewer() const { return _viewer; }
    // The token of the load in progress.
    const std::shared_ptr<CancelToken>& cancelToken() const { return _cancel; }

    void load();

protected:
    void showEvent(QShowEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    static QCoro::Task<void> loadOn(QPointer<OfficeViewerScreen> self, PdfLoader loader,
                                    std::shared_ptr<CancelToken> token, QString file);
    void showPdf(const QString& pdf);

    QString _file;
    DocumentType _type;
    PdfLoader _loader;
    std::shared_ptr<CancelToken> _cancel;
    std::optional<QString> _pdf;
    bool _started = false;
    ViewerLoadFrame* _frame;
    QWidget* _viewer = nullptr;
};

// The title-bar actions of a converted file: leading, "Save as PDF", then
// the viewer actions of the source.
QList<QWidget*> officeViewerActions(QWidget* context, const QString& source, const QString& pdf, DocumentType type,
                                    QList<QWidget*> leading = {});

// Copies the PDF into the library's "PDFs" folder as the source's base name
// with ".pdf" (made unique) and says so; a failure shows the error dialog.
QCoro::Task<void> saveConvertedPdf(QPointer<QWidget> context, QString source, QString pdf);

} // namespace orvel
