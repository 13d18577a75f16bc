#pragma once
// The one screen on which a person answers a signing request: they read the
// document, fill the text and tick boxes meant for them, add a signature,
// choose where it goes when the document has no signature box, agree to sign
// electronically and sign with a slide, or decline.
//
// Received mode answers an item of the signed-in user's inbox; its route
// yields true after signing or declining. In-person mode lets one recipient
// of the user's own request sign on this computer; its route yields the
// InPersonResult. While the computer is handed over, the owner's saved
// signatures are neither offered nor opened, the pad offers only drawing and
// typing, and leaving without signing asks first.
//
// Network steps run as busy work (BusyState): their failures open the error
// dialog with a retry and keep every input. Steps that end after the screen
// closed change nothing. Main thread only.
#include "services/signing/inbox_item.h"
#include "services/signing/sign_field.h"
#include "services/signing/sign_request.h"
#include "ui/flow/busy_state.h"

#include <QCoroTask>
#include <QJsonObject>
#include <QMap>
#include <QPointer>
#include <QWidget>

#include <memory>
#include <optional>

class QAbstractButton;
class QCheckBox;
class QLineEdit;
class QVBoxLayout;

namespace orvel {

class KitLabel;
class SlideToConfirm;

class InboxSignScreen : public QWidget {
    Q_OBJECT
public:
    static constexpr int maxTextLength = 200;
    static constexpr const char* routeName = "/inbox/sign";
    static constexpr const char* inPersonRouteName = "/sign-requests/in-person/sign";

    // Received mode.
    explicit InboxSignScreen(InboxItem item, QWidget* parent = nullptr);
    // In-person mode: recipient (one of request's people) signs here.
    InboxSignScreen(SignRecipient recipient, SignRequest request, QWidget* parent = nullptr);
    ~InboxSignScreen() override;

    // The item the in-person mode works on, built from the two.
    static InboxItem inPersonItem(const SignRecipient& recipient, const SignRequest& request);

    // Push the screen and complete when it is popped: true after signing or
    // declining; the outcome of an in-person signature, or none.
    static QCoro::Task<bool> answer(QPointer<QWidget> context, InboxItem item);
    static QCoro::Task<std::optional<InPersonResult>> signInPerson(QPointer<QWidget> context, SignRecipient recipient,
                                                                   SignRequest request);

    const InboxItem& item() const { return _item; }
    bool inPersonMode() const { return _request.has_value(); }
    const std::optional<QString>& signature() const { return _signature; }
    const std::optional<SignaturePlace>& place() const { return _place; }
    bool consent() const { return _consent; }
    bool wasRead() const { return _read; }
    bool busy() const { return _busy.busy(); }
    bool defaultLoaded() const { return _defaultLoaded; }
    QString signerName() const;
    const QList<SignField>& fills() const { return _fills; }
    // The subtitle of the header and the field line in it ("" without fields).
    QString subtitle() const;
    QString fieldLine() const;
    QString fillLabel(const SignField& field) const;
    bool missingRequired() const;
    QJsonObject values() const;

    // What the screen's controls do.
    void setSignerName(const QString& name);
    void setConsent(bool on);
    void setTicked(const QString& fieldId, bool on);
    void setFillText(const QString& fieldId, const QString& text);
    // Takes image (a PNG the screen then owns when owned) as the signature
    // and forgets the chosen place.
    void useSignature(QString image, bool owned);
    QCoro::Task<void> read();
    QCoro::Task<void> draw();
    QCoro::Task<void> chooseSaved();
    QCoro::Task<void> choosePlace();
    QCoro::Task<void> sign();
    QCoro::Task<void> decline();

protected:
    void showEvent(QShowEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    struct Outcome {
        bool answered = false;
        std::optional<InPersonResult> inPerson;
    };
    void setUp();
    void build();
    void refresh();
    QWidget* buildPageWell();
    QWidget* buildFillBlock();
    QWidget* buildSignatureBlock();
    QWidget* buildPlaceBlock();
    QWidget* buildConsentRow();
    void forgetOwnedSignature();
    void close(bool answered, std::optional<InPersonResult> inPerson);
    static QCoro::Task<void> loadDefault(QPointer<InboxSignScreen> self);
    // The document in a temporary file, fetched once per screen while it
    // still exists; runs as the caller's busy work.
    static QCoro::Task<QString> fetchDocument(QPointer<InboxSignScreen> self);
    static QCoro::Task<bool> askToLeave(QPointer<InboxSignScreen> self);

    InboxItem _item;
    std::optional<SignRequest> _request;
    std::optional<SignRecipient> _recipient;
    std::optional<QString> _signature;
    bool _signatureOwned = false;
    std::optional<SignaturePlace> _place;
    bool _consent = false;
    bool _read = false;
    bool _started = false;
    bool _defaultLoaded = false;
    bool _signatureChosen = false;
    QString _name;
    QList<SignField> _fills;
    QMap<QString, QString> _texts;
    QMap<QString, bool> _ticks;
    std::optional<QString> _document;
    std::shared_ptr<Outcome> _outcome;

    QPointer<QVBoxLayout> _column;
    QPointer<QWidget> _body;
    QPointer<QAbstractButton> _pageWell;
    QPointer<QAbstractButton> _drawKey;
    QPointer<QAbstractButton> _savedKey;
    QPointer<QAbstractButton> _signatureArea;
    QPointer<QAbstractButton> _placeKey;
    QPointer<KitLabel> _placeLabel;
    QPointer<QAbstractButton> _consentSwitch;
    QPointer<QWidget> _consentRow;
    QPointer<QLineEdit> _nameField;
    QPointer<SlideToConfirm> _slide;
    QPointer<QWidget> _declineButton;
    BusyState _busy;
};

} // namespace orvel
