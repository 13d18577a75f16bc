#pragma once
// Where the user prepares a signing request: the PDF, up to ten people with
// their names and e-mail addresses, whether they sign or only read it and
// whether one after another, each person's boxes on the pages (FieldPlacer),
// a message, and the send. Three ways out: through the backend (an account
// is asked for first; the attempt keeps one idempotency key across retries
// and restarts while nothing about it changes), as an e-mail draft from this
// computer with the PDF attached (offered only when a mail program can take
// one), and through the share sheet; the last two file a copy under the
// shared documents and take it back when the hand-over fails or is
// dismissed. It can start from a signing template and save its layout as
// one. Work runs through BusyState; a successful send closes the screen,
// anything else leaves every row, box and message as it was. A theme or
// language switch builds the page again around the same state (an untouched
// default message follows the language). Main thread only.
#include "screens/signing/field_placer.h"
#include "services/signatures/sign_template_service.h"
#include "services/signing/sign_request.h"
#include "ui/flow/busy_state.h"
#include "ui/kit/kit_label.h"
#include "ui/kit/primary_button.h"
#include "ui/navigation/unsaved_work_screen.h"

#include <QAbstractButton>
#include <QCoroTask>
#include <QLineEdit>
#include <QList>
#include <QMap>
#include <QPlainTextEdit>
#include <QPointer>
#include <QScrollArea>
#include <QVBoxLayout>
#include <QWidget>

#include <optional>

namespace orvel {

class RequestSignatureScreen : public QWidget, public UnsavedWorkScreen {
    Q_OBJECT
public:
    static constexpr int maxPeople = 10;
    static constexpr int maxWidth = 680;

    struct Person {
        QString name;
        QString email;
        std::optional<QString> role;
        // Has a name or an e-mail address.
        bool filled() const { return !name.trimmed().isEmpty() || !email.trimmed().isEmpty(); }
    };

    explicit RequestSignatureScreen(std::optional<QString> file = std::nullopt,
                                    std::optional<SignTemplate> templ = std::nullopt, QWidget* parent = nullptr);
    ~RequestSignatureScreen() override;

    // The e-mail pattern of recipients: one at sign, no white space, a dot after the at sign.
    static bool looksLikeEmail(const QString& address);

    const std::optional<QString>& file() const { return _file; }
    const QList<Person>& people() const { return _people; }
    bool share() const { return _share; }
    bool ordered() const { return _ordered; }
    int active() const { return _active; }
    PlacedFieldList& fields() { return _fields; }
    QString message() const;
    const QMap<int, int>& recipientMap() const { return _recipientMap; }
    bool busy() const { return _busy.busy(); }
    // People named or fields placed, and the request not sent.
    bool hasUnsavedWork() const override;
    QCoro::Task<bool> confirmLeave() override;
    bool emailOffered() const { return _emailOffered; }
    BusyState& busyState() { return _busy; }
    // The short name person i shows on its boxes.
    QString shortName(int i) const;
    QString sendTitle() const;
    QString sendSubtitle() const;
    FieldPlacer* placer() const { return _placer; }
    QWidget* row(int i) const;
    QLineEdit* nameField(int i) const;
    QLineEdit* emailField(int i) const;
    QPlainTextEdit* messageField() const { return _message; }
    QAbstractButton* addKey() const { return _addKey; }
    PrimaryButton* sendButton() const { return _send; }

    void setShare(bool share);
    void setOrdered(bool ordered);
    void addPerson();
    void removePerson(int i);
    void setActive(int i);
    void setFile(const QString& file);
    void applyTemplate(const SignTemplate& templ);

    QCoro::Task<void> choosePdf();
    QCoro::Task<void> openTemplates();
    QCoro::Task<void> saveAsTemplate();
    // The send button.
    QCoro::Task<void> send();
    // "Send by email instead" (email) and share.
    QCoro::Task<void> handOver(bool email);

protected:
    void showEvent(QShowEvent* event) override;

private:
    BusyState::Hooks busyHooks();
    static QCoro::Task<void> checkEmail(QPointer<RequestSignatureScreen> self);
    std::optional<QList<SignRecipient>> checkedRecipients();
    QList<PlacerPerson> placerPeople() const;
    void personEdited();
    void buildPage(const QString& message);
    void rebuildPage();
    void rebuildHeader();
    void rebuildPeople();
    void rebuildFileArea();
    void refresh();
    void closeScreen();
    // Says notice and closes; a screen not shown keeps both for its next show.
    void finish(const QString& notice);

    BusyState _busy;
    std::optional<QString> _file;
    QList<Person> _people;
    bool _share = false;
    bool _ordered = false;
    int _active = 0;
    PlacedFieldList _fields;
    bool _sent = false;
    // What a send or hand-over that ended while the screen was not shown
    // says once it shows again (then it closes, as at once when shown).
    std::optional<QString> _doneNotice;
    QMap<int, int> _recipientMap;
    bool _signingIn = false;
    bool _emailOffered = false;
    bool _started = false;

    // The default message the field was last given, in the language of then.
    QString _invitation;

    QVBoxLayout* _root = nullptr;
    QPointer<QScrollArea> _scroll;
    QPointer<QWidget> _bar;
    QPointer<QVBoxLayout> _column;
    QPointer<QWidget> _header;
    QPointer<QWidget> _kind;
    QPointer<QWidget> _peopleBox;
    QList<QPointer<QWidget>> _rows;
    QPointer<QAbstractButton> _addKey;
    QPointer<QWidget> _orderRow;
    QPointer<QAbstractButton> _orderSwitch;
    QPointer<QWidget> _fileArea;
    QPointer<FieldPlacer> _placer;
    QPointer<QPlainTextEdit> _message;
    QPointer<PrimaryButton> _send;
    QPointer<KitLabel> _sendSubtitle;
    QPointer<QAbstractButton> _emailButton;
    QPointer<QAbstractButton> _shareButton;
};

} // namespace orvel
