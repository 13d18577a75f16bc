#pragma once
// The public objects through which the application works with PDFs:
//   Pdf            one bridge (its own engine lanes) and the entry to the rest;
//   PdfDoc         an opened document: facts, rendering, text, search, forms, images;
//   PdfEditor      an editor over a document: mutations, page boxes, merging, saving;
//   PdfBuilder     a new document made of pages, each filled through a PdfPageBuilder.
// The caller owns every object it receives and disposes each once; a second
// dispose does nothing, any other use after dispose throws StateError at once
// without reaching the engine. Disposing the Pdf ends its lanes and with them
// every engine-side object not disposed. Main thread only.
//
// Cancellation: a Pdf made with a token (a job's) sends every request of its
// own and of the documents, editors and builders it opens so that it follows
// that token: once the token is cancelled, the request in progress is
// cancelled in the engine and later ones end at once with PdfCancelled.
// Disposals never follow it, so cancelled work still closes what it opened.
// A Pdf made without one is cancelled only through its tasks' cancel().
#include "sheaf/bridge/bridge_handles.h"
#include "sheaf/io/data_source.h"
#include "sheaf/runtime/pdf_task.h"
#include "sheaf/types/pdf_values.h"

#include <QCoroAsyncGenerator>

#include <memory>
#include <optional>

namespace sheaf {

class PdfDoc;
class PdfEditor;
class PdfBuilder;
class PdfPageBuilder;

class Pdf : public std::enable_shared_from_this<Pdf> {
public:
    // A Pdf over a new bridge of native lanes whose requests follow follows
    // (none: no token).
    static std::shared_ptr<Pdf> create(ExternalCancelTokenPtr follows = nullptr);
    static std::shared_ptr<Pdf> create(std::shared_ptr<SharedBridge> bridge);

    // Throws StateError "This Pdf instance has been disposed" after dispose.
    std::shared_ptr<SharedBridge> bridge() const;
    // How many lanes may work for this session at once.
    int laneCount() const;
    bool isDisposed() const { return _disposed; }

    PdfTask<std::shared_ptr<PdfDoc>> open(DataSourcePtr source, std::optional<QString> password = std::nullopt);
    // The same without the facts of each page (pages() is empty, the page
    // count is there), for a caller that needs only the count: they read
    // every page of the file.
    PdfTask<std::shared_ptr<PdfDoc>> openForCount(DataSourcePtr source);
    // The same with the facts of the first page alone, for a viewer that
    // draws page 1 before it lays out the rest: the open reads no other page
    // object. pages() holds all of them once readPageFacts() has answered.
    // With firstPage the engine draws that page before it answers, and the
    // document's takeFirstPage() holds the rows: no second request waits for
    // the caller to have read the open's answer.
    PdfTask<std::shared_ptr<PdfDoc>> openDeferred(DataSourcePtr source, std::optional<QString> password = std::nullopt,
                                                  std::optional<PdfFirstPage> firstPage = std::nullopt);
    // Opens the source twice: as a document (for its facts) and as an editor.
    PdfTask<std::shared_ptr<PdfEditor>> edit(DataSourcePtr source, std::optional<QString> password = std::nullopt);
    // The same with a document opened for its count alone (as openForCount),
    // for an editor that only copies pages out. Without countPages the
    // document reads only the first page (as openDeferred; its count is the
    // one the file declares), for a caller that needs neither: the editor
    // reads every page object as it opens, and such a document would read
    // them all again.
    PdfTask<std::shared_ptr<PdfEditor>> editForCopies(DataSourcePtr source, bool countPages = true);
    // Another editor of the file like was opened from (source reads it):
    // only the editor opens, like's facts serve, and its document() is null.
    PdfTask<std::shared_ptr<PdfEditor>> editLike(const PdfEditor& like, DataSourcePtr source);
    PdfTask<std::shared_ptr<PdfBuilder>> build();
    QCoro::Task<void> dispose();

private:
    explicit Pdf(std::shared_ptr<SharedBridge> bridge);
    void checkNotDisposed() const;

    std::shared_ptr<SharedBridge> _bridge;
    bool _disposed = false;
};

class PdfDoc : public std::enable_shared_from_this<PdfDoc> {
public:
    // Reads the facts of the open answer; throws WireFormatError for a fact of
    // the wrong kind.
    explicit PdfDoc(std::shared_ptr<SharedDocHandle> handle);

    int pageCount() const { return _pageCount; }
    QString version() const { return _version; }
    const QList<PdfPageInfo>& pages() const { return _pages; }
    std::optional<QString> title() const { return _title; }
    std::optional<QString> author() const { return _author; }
    std::optional<QString> subject() const { return _subject; }
    std::optional<QString> keywords() const { return _keywords; }
    std::optional<QString> producer() const { return _producer; }
    std::optional<QString> creator() const { return _creator; }
    bool isEncrypted() const { return _isEncrypted; }
    std::optional<PdfEncryptionAlgorithm> encryptionAlgorithm() const { return _encryptionAlgorithm; }
    // Present only for an encrypted document.
    std::optional<PdfPermissions> permissions() const { return _permissions; }
    bool isDisposed() const { return _disposed; }
    // True while pages() holds only the first page's facts (Pdf::openDeferred).
    bool pageFactsDeferred() const { return _pageFactsDeferred; }

    // Every page's facts, read by the engine now if the open deferred them;
    // pageCount() and pages() follow the answer (a damaged page tree checked
    // only now may change the count).
    PdfTask<QList<PdfPageInfo>> readPageFacts();
    // The page the open drew (Pdf::openDeferred with a first page), once:
    // none when none was asked or it could not be drawn (render says why).
    std::optional<RenderedPage> takeFirstPage();
    // One request for the whole selection; each page arrives as soon as it is
    // rendered. Stopping early, or the cancellation of its session's token, cancels it.
    QCoro::AsyncGenerator<RenderedPage> render(PdfPages pages, PdfRenderSize size);
    PdfTask<QString> extract(PdfPagesSingle page);
    PdfTask<QList<SearchResult>> search(QString query);
    PdfTask<QList<PdfFormField>> formFields();
    // Every embedded image, page by page.
    QCoro::AsyncGenerator<PdfImage> extractImages();
    PdfTask<void> dispose();

private:
    void checkNotDisposed() const;

    std::shared_ptr<SharedDocHandle> _handle;
    bool _disposed = false;
    int _pageCount = 0;
    bool _pageFactsDeferred = false;
    QString _version;
    QList<PdfPageInfo> _pages;
    std::optional<QString> _title, _author, _subject, _keywords, _producer, _creator;
    bool _isEncrypted = false;
    std::optional<PdfEncryptionAlgorithm> _encryptionAlgorithm;
    std::optional<PdfPermissions> _permissions;
};

class PdfEditor {
public:
    PdfEditor(std::shared_ptr<SharedEditorHandle> handle, std::optional<PdfEncryptionAlgorithm> algorithm,
        std::optional<PdfPermissions> permissions, std::optional<QString> password, std::shared_ptr<PdfDoc> document);

    // The document as opened; mutations do not change its facts. Null for
    // an editor from Pdf::editLike.
    const std::shared_ptr<PdfDoc>& document() const { return _document; }
    std::optional<PdfEncryptionAlgorithm> encryptionAlgorithm() const { return _algorithm; }
    std::optional<PdfPermissions> permissions() const { return _permissions; }
    bool isDisposed() const { return _disposed; }

    PdfTask<int> pageCount();
    PdfTask<void> addImageStamp(int page, DataSourcePtr source, PdfRect rect, double opacity);
    PdfTask<void> cropMargins(double left, double right, double top, double bottom);
    PdfTask<void> rotatePage(int page, int degrees);
    PdfTask<void> rotateAllPages(int degrees);
    PdfTask<void> deletePage(int page);
    PdfTask<void> selectPages(QList<int> pages);
    PdfTask<void> flattenForms();
    PdfTask<void> flattenAnnotations();
    PdfTask<void> scrubMetadata();
    PdfTask<void> setFormFieldValue(QString fieldName, QString value);
    PdfTask<void> setCheckboxFieldValue(QString fieldName, bool checked);
    PdfTask<void> sanitize();
    PdfTask<void> convertToPdfA();
    // Every colour turned to grey; text, vectors and images stay as they are.
    // The document goes on without encryption.
    PdfTask<void> convertToGray();
    // The page's content scaled to fit a page of width x height points (as
    // displayed) and centred on it; its annotations move with it.
    PdfTask<void> fitPage(int page, double width, double height);
    PdfTask<void> addHiddenText(int page, QStringList texts, QList<PdfRect> boxes, double pageWidth, double pageHeight);
    PdfTask<void> addWatermark(int page, QString text, PdfWatermarkPosition position, PdfWatermarkStyle style);
    // Appends the source's pages copies times; the copies share what the
    // source's pages share (contents, images, fonts).
    PdfTask<void> mergeFrom(DataSourcePtr source, int copies = 1);
    // Writes the given pages, in order, as a new document into sink; the
    // editor's document stays as it is.
    PdfTask<void> extractPages(QList<int> pages, DataSinkPtr sink);
    PdfTask<PdfImageReport> reduceImages(PdfImagePolicy policy);
    PdfTask<std::optional<PdfRect>> pageCropBox(int page);
    PdfTask<PdfRect> pageMediaBox(int page);
    // Writes the whole document into sink. Keeping the encryption keeps it
    // exactly as the input had it (algorithm, both passwords, permissions).
    // onWarnings gets what the save reports, only when it reports something:
    // "form_fonts_kept" when a compacting save (after reduceImages) subset
    // the fonts but left the interactive form's whole, "private_data_dropped"
    // when it left out the page-piece data (/PieceInfo) of the program that
    // wrote the file.
    PdfTask<void> save(DataSinkPtr sink, PdfSaveOptions options = defaultSaveOptions, WarningsCallback onWarnings = {});
    // The editor first, then the document it holds.
    PdfTask<void> dispose();

    // What a save sends for options on this editor's document.
    PdfSaveOptions resolveSaveOptions(const PdfSaveOptions& options) const;

private:
    friend class Pdf;
    void checkNotDisposed() const;

    std::shared_ptr<SharedEditorHandle> _handle;
    std::optional<PdfEncryptionAlgorithm> _algorithm;
    std::optional<PdfPermissions> _permissions;
    std::optional<QString> _password;
    std::shared_ptr<PdfDoc> _document;
    bool _disposed = false;
};

class PdfBuilder {
public:
    explicit PdfBuilder(std::shared_ptr<SharedBuilderHandle> handle);

    // A new page of that size in points; fill it, then call done() on it.
    PdfTask<std::shared_ptr<PdfPageBuilder>> addPage(double width, double height);
    PdfTask<void> save(DataSinkPtr sink);
    PdfTask<void> dispose();
    bool isDisposed() const { return _disposed; }

private:
    void checkNotDisposed() const;
    std::shared_ptr<SharedBuilderHandle> _handle;
    bool _disposed = false;
};

class PdfPageBuilder {
public:
    explicit PdfPageBuilder(std::shared_ptr<SharedPageBuilderHandle> handle);
    // Places the image read from source into rect (user space, points).
    PdfTask<void> image(DataSourcePtr source, PdfRect rect);
    PdfTask<void> done();

private:
    std::shared_ptr<SharedPageBuilderHandle> _handle;
};

} // namespace sheaf
