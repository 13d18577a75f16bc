#pragma once
// The whole window with the template screens registered: open the templates
// tool as the launcher does, walk to a kind's sample and flow, type into the
// form, and read the screens on top.
#include "app/screens/pdf/pdf_tool_fixture.h"

#include "core/locale_controller.h"
#include "screens/templates/save_template_screen.h"
#include "screens/templates/template_field.h"
#include "screens/templates/template_flow_screen.h"
#include "screens/templates/template_items_editor.h"
#include "screens/templates/template_look_controls.h"
#include "screens/templates/template_sample_screen.h"
#include "screens/templates/template_screens.h"
#include "screens/templates/templates_screen.h"
#include "services/templates/template_store.h"
#include "ui/catalogue_of.h"
#include "ui/kit/kit_label.h"
#include "ui/kit/segment_track.h"

#include <QAbstractButton>
#include <QApplication>
#include <QPlainTextEdit>
#include <QTimer>

namespace orvel::testing {

class TemplatesTest : public PdfToolTest {
protected:
    void SetUp() override
    {
        PdfToolTest::SetUp();
        registerTemplateScreens();
    }

    void TearDown() override
    {
        runTask(services->locale()->setLocale(std::nullopt));
        PdfToolTest::TearDown();
    }

    template <typename Screen>
    Screen* top() const
    {
        return navigator()->top() ? qobject_cast<Screen*>(navigator()->top()->content()) : nullptr;
    }

    template <typename Screen>
    Screen* waitForTop(int ms = 3000)
    {
        waitUntil([&] { return top<Screen>() != nullptr && top<Screen>()->isVisible(); }, ms);
        settleWindow();
        return top<Screen>();
    }

    TemplatesScreen* openTemplates()
    {
        opening = openTool(navigator(), ToolId::templates);
        return waitForTop<TemplatesScreen>();
    }

    template <typename T = QWidget>
    static T* child(const QWidget* in, const QString& key)
    {
        return in ? in->findChild<T*>(key) : nullptr;
    }

    static void click(QWidget* widget)
    {
        ASSERT_NE(widget, nullptr);
        if (auto* button = qobject_cast<QAbstractButton*>(widget)) {
            ASSERT_TRUE(button->isEnabled()) << widget->objectName().toStdString();
            button->click();
        } else {
            QTest::mouseClick(widget, Qt::LeftButton, {}, QPoint(8, 8));
        }
        settleWindow();
    }

    // The kind's sample, from the templates screen's first tab.
    TemplateSampleScreen* openSample(TemplatesScreen* screen, TemplateKind kind)
    {
        click(child(screen, QStringLiteral("tpl-kind-") + toString(kind)));
        auto* sample = waitForTop<TemplateSampleScreen>();
        if (sample) {
            waitUntil([&] { return sample->pages()->state() != PendingPages::State::pending; }, 20000);
            settleWindow();
        }
        return sample;
    }

    TemplateFlowScreen* fillIn(TemplateSampleScreen* sample)
    {
        click(sample->primaryButton());
        return waitForTop<TemplateFlowScreen>();
    }

    // Replaces a form field's text by typing.
    static void type(TemplateField* field, const QString& text)
    {
        ASSERT_NE(field, nullptr);
        if (QLineEdit* line = field->lineEdit()) {
            line->setFocus();
            orvel::testing::typeInto(line, text);
        } else {
            QPlainTextEdit* area = field->textEdit();
            area->setFocus();
            area->selectAll();
            QTest::keyClick(area, Qt::Key_Delete);
            for (const char32_t rune : text.toUcs4()) {
                if (rune == U'\n') {
                    QTest::keyClick(area, Qt::Key_Return);
                } else if (rune < 128) {
                    QTest::keyClick(area, char(rune));
                } else {
                    QTest::sendKeyEvent(QTest::Click, area, Qt::Key_unknown, QString::fromUcs4(&rune, 1),
                                        Qt::NoModifier);
                }
            }
        }
        QApplication::processEvents();
    }

    static void type(QLineEdit* field, const QString& text)
    {
        ASSERT_NE(field, nullptr);
        field->setFocus();
        orvel::testing::typeInto(field, text);
        QApplication::processEvents();
    }

    // Waits until the save step's previews are drawn.
    static bool previewsDrawn(TemplateFlowScreen* flow, int ms = 20000)
    {
        return waitUntil([&] { return flow->preview() && flow->preview()->state() != PendingPages::State::pending; },
                         ms);
    }

    // Presses "Save as PDF" and waits for the result.
    QString savePdf(TemplateFlowScreen* flow)
    {
        EXPECT_EQ(flow->step(), TemplateStep::save);
        click(flow->primaryButton());
        waitUntil([&] { return !flow->busy() && flow->result(); }, 60000);
        expectNewestJobSucceeded();
        return flow->result() ? flow->result()->file : QString();
    }

    QString textOf(const QString& pdf)
    {
        return runTask(services->pdf()->pageTexts(pdf, [](JobProgress) {})).join(QLatin1Char('\n'));
    }

    static QString labelText(const QWidget* in, const QString& key)
    {
        auto* label = child<KitLabel>(in, key);
        return label ? label->text() : QString();
    }

    // Renders one widget (a part that the window would have to scroll to) as name.png.
    QImage widgetShot(QWidget* widget, const QString& name) const
    {
        EXPECT_NE(widget, nullptr) << name.toStdString();
        return widget ? keepScreenshot(widget, name) : QImage();
    }

    // Renders the window in light and dark into ORVEL_SCREENSHOT_DIR, the
    // dark one darker; a theme change restyles the whole window step by step,
    // and the screens build their frames again RestyleDebounce::delayMs after
    // the last step, so each shot waits for that.
    void themedShots(const QString& name)
    {
        NoticeHost::of(app)->hideCurrent();
        if (services->theme()->mode() != ThemeMode::light) {
            runTask(services->theme()->setMode(ThemeMode::light));
            waitForRestyle();
        }
        const QImage light = keepScreenshot(scope.get(), name + QStringLiteral("_light"));
        runTask(services->theme()->setMode(ThemeMode::dark));
        waitForRestyle();
        const QImage dark = keepScreenshot(scope.get(), name + QStringLiteral("_dark"));
        EXPECT_LT(meanLightness(dark), meanLightness(light)) << name.toStdString();
        runTask(services->theme()->setMode(ThemeMode::light));
        waitForRestyle();
    }

    // Until the theme's last step has been shown and the screens' frames built again after it.
    void waitForRestyle()
    {
        EXPECT_TRUE(waitForTheme(app));
        // Until no screen's restyle debounce is still to fire.
        const auto pending = [] {
            for (const QWidget* top : QApplication::topLevelWidgets()) {
                for (const QTimer* timer : top->findChildren<QTimer*>(QStringLiteral("restyleDebounce"))) {
                    if (timer->isActive()) {
                        return true;
                    }
                }
            }
            return false;
        };
        settleWindow();
        EXPECT_TRUE(waitUntil([&pending] { return !pending(); }));
        settleWindow();
    }

    // Renders the window in light and dark, and (when arabic) once more in Arabic.
    void shots(const QString& name, bool arabic = false)
    {
        themedShots(name);
        if (arabic) {
            setLanguage(QStringLiteral("ar"));
            themedShots(name + QStringLiteral("_ar"));
            runTask(services->locale()->setLocale(std::nullopt));
            settleWindow();
        }
    }
};

} // namespace orvel::testing
