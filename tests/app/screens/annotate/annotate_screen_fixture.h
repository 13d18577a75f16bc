/*
 * Gives tests of the annotate editor a base class that opens a file, waits until its page is up,
 * and turns page fractions into mouse events for the layer on the page view. A test calls
 * openEditor first, because the pointer and tool helpers work through the screen it returns. Those
 * helpers let the window settle, so a test can check the outcome straight after the call. The
 * layer is looked up again for each gesture and not kept between them.
 */
#pragma once
// The annotate editor in the whole window on a real PDF: the pointer and the
// keyboard go to the layer over the page, as a user's do.
#include "app/screens/pdf/pdf_screen_fixture.h"

#include "core/locale_controller.h"
#include "screens/annotate/annotate_pdf_screen.h"
#include "screens/annotate/markup_layers.h"
#include "screens/annotate/markup_option_panels.h"
#include "screens/annotate/markup_page_view.h"
#include "screens/annotate/markup_text_layer.h"

#include <QAbstractButton>
#include <QMouseEvent>
#include <QTextEdit>

namespace orvel::testing {

class AnnotateScreenTest : public PdfScreenTest {
protected:
    void SetUp() override
    {
        PdfScreenTest::SetUp();
        registerAnnotateToolScreen();
    }

    void TearDown() override
    {
        // Passing no locale takes back a language a test may have set, so that it does not carry
        // over.
        runTask(services->locale()->setLocale(std::nullopt));
        PdfScreenTest::TearDown();
    }

    // Opens the editor on file and waits until its first page shows.
    AnnotatePdfScreen* openEditor(const QString& file)
    {
        auto* screen = openScreen<AnnotatePdfScreen>(ToolId::annotatePdf, file);
        EXPECT_TRUE(screen);
        if (screen) {
            // layerOf goes through pageView() without a check, so the wait covers the view as well
            // as the shown page and the end of the work. A timeout records a failure with these
            // details but still returns the screen.
            EXPECT_TRUE(waitUntil([&] { return screen->pageShown() && !screen->busy() && screen->pageView(); }, 20000))
                << "base " << screen->baseFile().value_or(QString()).toStdString() << " inspected "
                << screen->inspection().has_value() << " busy " << screen->busy() << " view " << bool(screen->pageView())
                << " job error " << (services->jobs()->jobs().isEmpty() ? std::string("no job")
                                     : services->jobs()->jobs().first()->error.value_or(QString()).toStdString());
            settleWindow();
        }
        return screen;
    }

    static QWidget* layerOf(AnnotatePdfScreen* screen) { return screen->pageView()->layer(); }

    // A fraction of {0.5, 0.97} on a layer of 400 by 600 becomes the point (200, 582).
    static QPointF at(QWidget* layer, QPointF fraction)
    {
        return {fraction.x() * layer->width(), fraction.y() * layer->height()};
    }

    // The left button is named as the cause of the event, while buttons is what is held
    // afterwards: left for a press or a move, none for a release.
    static void send(QWidget* target, QEvent::Type type, QPointF pos, Qt::MouseButtons buttons)
    {
        QMouseEvent event(type, pos, target->mapToGlobal(pos), Qt::LeftButton, buttons, Qt::NoModifier);
        QApplication::sendEvent(target, &event);
    }

    // Presses at the first point, moves through the others in small steps
    // and lets go at the last one; page fractions of the current layer.
    void drag(AnnotatePdfScreen* screen, QList<QPointF> points)
    {
        QWidget* layer = layerOf(screen);
        ASSERT_TRUE(layer);
        send(layer, QEvent::MouseButtonPress, at(layer, points.first()), Qt::LeftButton);
        for (int i = 1; i < points.size(); ++i) {
            // Eight moves per segment: from x 0.1 to 0.5 the first lands on 0.15 and the last on
            // 0.5 itself. Dividing by 8.0 keeps the fraction; a whole-number division would give 0
            // until the last step.
            for (int s = 1; s <= 8; ++s) {
                const QPointF p = points[i - 1] + (points[i] - points[i - 1]) * (s / 8.0);
                send(layer, QEvent::MouseMove, at(layer, p), Qt::LeftButton);
            }
        }
        send(layer, QEvent::MouseButtonRelease, at(layer, points.last()), Qt::NoButton);
        settleWindow();
    }

    void tap(AnnotatePdfScreen* screen, QPointF point)
    {
        QWidget* layer = layerOf(screen);
        ASSERT_TRUE(layer);
        send(layer, QEvent::MouseButtonPress, at(layer, point), Qt::LeftButton);
        send(layer, QEvent::MouseButtonRelease, at(layer, point), Qt::NoButton);
        settleWindow();
    }

    void pressTool(AnnotatePdfScreen* screen, MarkupTool tool)
    {
        ASSERT_TRUE(screen->toolStrip());
        QAbstractButton* button = screen->toolStrip()->buttonFor(tool);
        ASSERT_TRUE(button);
        button->click();
        settleWindow();
        // The image button is clicked like the others, but the tool it leaves behind is not
        // checked.
        if (tool != MarkupTool::image) {
            ASSERT_EQ(screen->tool(), tool);
        }
    }

    void pressNamed(AnnotatePdfScreen* screen, const QString& name)
    {
        QAbstractButton* button = screen->toolStrip()->buttonNamed(name);
        // click() does nothing on a disabled button, so the state is checked first.
        ASSERT_TRUE(button && button->isEnabled()) << name.toStdString();
        button->click();
        settleWindow();
    }

    // Characters beyond ASCII arrive as key events with only their text.
    static void typeText(QWidget* field, const QString& text)
    {
        // Going by code points keeps a character outside the basic plane in one piece instead of
        // two surrogate halves.
        for (const char32_t rune : text.toUcs4()) {
            const QString one = QString::fromUcs4(&rune, 1);
            if (rune < 128 && rune != ' ') {
                QTest::keyClick(field, char(rune));
            } else {
                QTest::sendKeyEvent(QTest::Click, field, rune == ' ' ? Qt::Key_Space : Qt::Key_unknown, one,
                                    Qt::NoModifier);
            }
        }
        QApplication::processEvents();
    }

    template <typename T>
    T* inWindow(const QString& name) const
    {
        return app->window()->findChild<T*>(name);
    }

    // Renders the window into ORVEL_SCREENSHOT_DIR as name.png, as it stands.
    QImage shot(const QString& name) { return keepScreenshot(scope.get(), name); }

    QList<MarkupKind> kindsOf(const MarkupSession& session) const
    {
        QList<MarkupKind> kinds;
        for (const MarkupObjectPtr& o : session.objects()) {
            kinds << o->kind();
        }
        return kinds;
    }
};

} // namespace orvel::testing
