#pragma once
// The signing window (see signing_screen_fixture.h) with Bob as the second
// account: Ada sends, Bob signs. Helpers to send a request as Ada, to draw
// on the pad and slide to sign as a user would, and to read what was signed.
#include "app/screens/signing/signing_screen_fixture.h"

#include "screens/signatures/signature_pad_screen.h"
#include "screens/signing/inbox_sign_screen.h"
#include "services/pdf/pdf_service.h"
#include "services/signing/inbox_service.h"
#include "ui/kit/slide_to_confirm.h"


#include <algorithm>
#include <optional>

namespace orvel::testing {

class SigningWindowTest : public SigningScreenTest {
protected:
    SigningWindowTest() : SigningScreenTest(bobEmail, QStringLiteral("Bob Builder"), QSize(1000, 860)) {}

    // A two-page PDF in the temporary folder.
    QString contract(const QString& name = QStringLiteral("Contract.pdf")) { return pdfOf(2, name); }

    // Ada sends the PDF to the people with the boxes; Bob is signed in
    // afterwards.
    SignRequest sendAsAda(const QString& pdf, QList<SignRecipient> people, QList<SignField> fields)
    {
        signInAs(adaEmail);
        SignRequestService* requests = services->signRequests();
        const SignRequest sent = runTask(requests->create(pdf, fields, SignRequestService::newIdempotencyKey(),
                                                          QStringLiteral("Please sign by Friday."), false, people, false));
        return sent;
    }
    static SignRecipient person(const QString& email, const QString& name) { return signRecipient(email, name); }
    static SignField box(int recipient, SignFieldKind kind, int page, QRectF rect, std::optional<QString> label = {},
                         bool required = true)
    {
        SignField field;
        field.recipient = recipient;
        field.kind = kind;
        field.page = page;
        field.x = rect.x();
        field.y = rect.y();
        field.w = rect.width();
        field.h = rect.height();
        field.label = label;
        field.required = required;
        return field;
    }

    InboxItem firstInboxItem()
    {
        const InboxPage page = runTask(services->inbox()->list());
        EXPECT_FALSE(page.items.isEmpty());
        return page.items.isEmpty() ? InboxItem{} : page.items.first();
    }

    // Draws a zig-zag on the pad that is open and takes it; with a screen,
    // until the screen holds the new signature.
    bool drawSignature(InboxSignScreen* screen = nullptr)
    {
        const std::optional<QString> before = screen ? screen->signature() : std::nullopt;
        if (!waitUntil([&] { return top<SignaturePadScreen>() != nullptr; }, 3000)) {
            ADD_FAILURE() << "no signature pad";
            return false;
        }
        QWidget* canvas = named(QStringLiteral("signPadCanvas"));
        if (!canvas) {
            ADD_FAILURE() << "no pad canvas";
            return false;
        }
        drawOn(canvas);
        return clickNamed(QStringLiteral("signPadUseThis")) &&
               waitUntil([&] { return top<SignaturePadScreen>() == nullptr; }, 10000) &&
               (!screen || waitUntil([&] { return screen->signature() && screen->signature() != before; }, 3000));
    }

    // Drags the slide's knob to the end with the mouse and lets go.
    void slideToSign()
    {
        auto* slide = named<SlideToConfirm>(QStringLiteral("inboxSignSlide"));
        ASSERT_NE(slide, nullptr);
        const QPointF start(34, slide->height() / 2.0);
        QMouseEvent press(QEvent::MouseButtonPress, start, slide->mapToGlobal(start), Qt::LeftButton, Qt::LeftButton,
                          Qt::NoModifier);
        QApplication::sendEvent(slide, &press);
        for (int step = 1; step <= 10; ++step) {
            const QPointF at(34 + slide->travel() * step / 10.0, start.y());
            QMouseEvent move(QEvent::MouseMove, at, slide->mapToGlobal(at), Qt::NoButton, Qt::LeftButton,
                             Qt::NoModifier);
            QApplication::sendEvent(slide, &move);
        }
        const QPointF end(34 + slide->travel(), start.y());
        QMouseEvent release(QEvent::MouseButtonRelease, end, slide->mapToGlobal(end), Qt::LeftButton, Qt::NoButton,
                            Qt::NoModifier);
        QApplication::sendEvent(slide, &release);
        QApplication::processEvents();
    }

    void keep(const QString& name) const
    {
        // The pictures show the screen, not the last notice or a knob springing back.
        NoticeHost::of(app)->hideCurrent();
        if (auto* slide = named<SlideToConfirm>(QStringLiteral("inboxSignSlide"))) {
            waitUntil([&] { return !slide->isSpringing(); }, 1000);
        }
        SigningScreenTest::keep(name);
    }

    // The share of pixels in rect (fractions of the image) darker than mid grey.
    static double inked(const QImage& image, QRectF rect)
    {
        const QRect px(int(rect.x() * image.width()), int(rect.y() * image.height()), int(rect.width() * image.width()),
                       int(rect.height() * image.height()));
        int dark = 0, all = 0;
        for (int y = px.top(); y <= px.bottom(); ++y) {
            for (int x = px.left(); x <= px.right(); ++x) {
                ++all;
                if (qGray(image.pixel(std::clamp(x, 0, image.width() - 1), std::clamp(y, 0, image.height() - 1))) < 110) {
                    ++dark;
                }
            }
        }
        return all ? double(dark) / all : 0;
    }
};

} // namespace orvel::testing
