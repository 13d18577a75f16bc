#pragma once
// Where a signer's signature goes on a received PDF, before they sign it:
// one page at a time with the signature on it, dragged, resized or moved by
// a tap on the page, paged through, and confirmed. Pops with the place as a
// SignaturePlace (none when the user goes back); changes no file. It starts
// with a provisional placement and replaces it once the PDF and the image
// were read, unless the user touched it first. Failures to read the PDF, the
// image or a page show nothing: the defaults stay in force. Main thread only.
#include "screens/signatures/placed_signature_box.h"
#include "screens/signatures/signature_page_frame.h"
#include "services/signatures/signature_placement.h"
#include "services/signing/sign_field.h"
#include "ui/kit/kit_label.h"
#include "ui/navigation/unsaved_work_screen.h"

#include <QCoroTask>
#include <QImage>
#include <QPointer>
#include <QPushButton>
#include <QWidget>

#include <map>
#include <memory>
#include <optional>

namespace orvel {

class PlaceSignatureScreen : public QWidget, public UnsavedWorkScreen {
    Q_OBJECT
public:
    static constexpr double defaultPageAspect = 0.7072135785007072;

    PlaceSignatureScreen(QString pdf, QString signature, std::optional<SignaturePlace> place = std::nullopt,
                         QWidget* parent = nullptr);
    ~PlaceSignatureScreen() override;

    // Pushes the screen and completes with the place chosen, or none.
    static QCoro::Task<std::optional<SignaturePlace>> choose(QPointer<QWidget> context, QString pdf, QString signature,
                                                             std::optional<SignaturePlace> place);

    int pageCount() const { return _pageCount; }
    int page() const { return _page; }
    double signatureAspect() const { return _signatureAspect; }
    double pageAspect(int page) const;
    const SignaturePlacement& placement() const { return _placement; }
    bool touched() const { return _touched; }
    bool loaded() const { return _loaded; }
    bool hasImageOf(int page) const;
    const std::optional<SignaturePlace>& result() const { return *_result; }
    // Work not saved yet (what the leave question is about).
    bool hasUnsavedWork() const override;
    QCoro::Task<bool> confirmLeave() override;
    QWidget* pageView() const { return _pageView; }
    PlacedSignatureBox* box() const { return _box; }

    void goTo(int index);
    // A tap at point of a page view of size view.
    void moveTo(QPointF point, QSizeF view);
    void done();

protected:
    void showEvent(QShowEvent* event) override;

private:
    static QCoro::Task<void> load(QPointer<PlaceSignatureScreen> self);
    static QCoro::Task<void> renderPage(QPointer<PlaceSignatureScreen> self, int page, int width);
    SignaturePlacement fromPlace(const SignaturePlace& place) const;
    SignaturePlacement defaultOn(int page) const;
    void requestImage();
    void refresh();
    void refreshBox();

    QString _pdf;
    QString _signature;
    std::optional<SignaturePlace> _given;
    int _pageCount = 1;
    QList<double> _aspects;
    int _page = 0;
    double _signatureAspect = 3;
    SignaturePlacement _placement;
    bool _touched = false;
    bool _loaded = false;
    bool _started = false;
    // Each page is rendered once, at the width of its first request.
    std::map<int, std::optional<QImage>> _images;
    std::shared_ptr<std::optional<SignaturePlace>> _result;

    QPointer<SignaturePageFrame> _frame;
    QPointer<QWidget> _pageView;
    QPointer<PlacedSignatureBox> _box;
    QPointer<QPushButton> _prev;
    QPointer<QPushButton> _next;
    QPointer<KitLabel> _pageLabel;
};

} // namespace orvel
