#pragma once
// The whole window with the viewers registered, for the editor tests: files
// are written into the library root, opened through the desktop's open
// function, and edited from the viewer's edit bar as a user does.
#include "app/ui/flow/flow_fixture.h"

#include "core/locale_controller.h"
#include "core/theme_controller.h"
#include "l10n/locale.h"
#include "screens/pdf/pdf_tool_screens.h"
#include "screens/viewers/document_viewer.h"
#include "ui/dialogs/notice_host.h"
#include "ui/workspace/open_documents.h"
#include "ui/workspace/open_file.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QTest>

#include "screens/editors/edit_action_bar.h"
#include "screens/editors/edit_save.h"
#include "screens/editors/editor_chrome.h"
#include "screens/editors/sheet_editor_screen.h"
#include "screens/editors/text_editor_screen.h"
#include "services/library/storage_service.h"

#include <QAbstractButton>
#include <QPlainTextEdit>
#include <QLineEdit>
#include <QPushButton>

namespace orvel::testing {

class EditorTest : public FlowAppTest {
protected:
    void SetUp() override
    {
        FlowAppTest::SetUp();
        registerPdfToolScreens();
        registerViewerScreens();
    }

    void TearDown() override
    {
        closeRoutes();
        FlowAppTest::TearDown();
        setDocumentViewerFactory({});
    }

    QCoro::Task<void> opening;

    // Writes bytes under the library root and gives the path.
    QString libraryFile(const QString& name, const QByteArray& bytes)
    {
        const QString file = QDir(services->storage()->libraryRoot()).filePath(name);
        QFile out(file);
        EXPECT_TRUE(out.open(QIODevice::WriteOnly));
        out.write(bytes);
        return file;
    }

    template <typename W>
    W* topContent() const
    {
        return navigator()->top() ? qobject_cast<W*>(navigator()->top()->content()) : nullptr;
    }

    template <typename W>
    W* waitForTop(int ms = 8000)
    {
        W* found = nullptr;
        waitUntil([&] {
            found = topContent<W>();
            return found != nullptr;
        }, ms);
        return found;
    }

    // The edit bar somewhere under the top page, once it is there.
    EditActionBar* waitForBar(int ms = 30000)
    {
        EditActionBar* bar = nullptr;
        waitUntil([&] {
            QWidget* top = navigator()->top() ? navigator()->top()->content() : nullptr;
            bar = top ? top->findChild<EditActionBar*>() : nullptr;
            return bar != nullptr && bar->isVisible();
        }, ms);
        return bar;
    }

    // A button or other control of the top route by its key.
    template <typename W = QAbstractButton>
    W* control(const QString& key) const
    {
        QWidget* top = navigator()->top() ? navigator()->top()->content() : nullptr;
        if (!top) {
            return nullptr;
        }
        if (top->objectName() == key) {
            return qobject_cast<W*>(top);
        }
        // Controls of a rebuilt panel wait hidden for their deletion.
        for (W* found : top->findChildren<W*>(key)) {
            if (found->isVisible()) {
                return found;
            }
        }
        // Dialogs live on the window's own layer.
        for (W* found : scope->findChildren<W*>(key)) {
            if (found->isVisible()) {
                return found;
            }
        }
        return nullptr;
    }

    void click(QAbstractButton* button)
    {
        ASSERT_NE(button, nullptr);
        ASSERT_TRUE(button->isEnabled()) << button->objectName().toStdString();
        button->click();
        QApplication::processEvents();
    }

    // A button of the dialog on the window's layer by its text.
    QPushButton* dialogButton(const QString& text) const
    {
        for (QPushButton* button : scope->findChildren<QPushButton*>()) {
            if (button->isVisible() && button->text() == text && button->window() == scope.get()) {
                const QVariant kind = button->property("orvelButton");
                Q_UNUSED(kind);
                if (button->parentWidget() && button->parentWidget()->inherits("QDialog")) {
                    return button;
                }
            }
        }
        for (QPushButton* button : scope->findChildren<QPushButton*>()) {
            if (button->isVisible() && button->text() == text) {
                return button;
            }
        }
        return nullptr;
    }

    QPushButton* waitForDialogButton(const QString& text, int ms = 5000)
    {
        QPushButton* button = nullptr;
        waitUntil([&] {
            button = dialogButton(text);
            return button != nullptr;
        }, ms);
        return button;
    }

    // Types text into the editor's field as keys would land.
    static void typeInto(TextEditorScreen* editor, const QString& text)
    {
        QPlainTextEdit* field = editor->field();
        ASSERT_NE(field, nullptr);
        QTextCursor cursor = field->textCursor();
        cursor.movePosition(QTextCursor::End);
        field->setTextCursor(cursor);
        for (QChar c : text) {
            QTest::keyClick(field, c.toLatin1());
        }
        QApplication::processEvents();
    }

    static QByteArray readAll(const QString& file)
    {
        QFile in(file);
        EXPECT_TRUE(in.open(QIODevice::ReadOnly));
        return in.readAll();
    }
};

} // namespace orvel::testing
