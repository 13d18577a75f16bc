#pragma once
// What the tests of the tool screens add to the window fixture for the
// questions a run may ask: the open dialog, its texts, and answering it by
// the label of a button.
#include "app/ui/flow/flow_fixture.h"

#include <QDialog>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QStringList>

namespace orvel::testing {

class DialogAppTest : public FlowAppTest {
protected:
    QDialog* dialog() const { return app->window()->findChild<QDialog*>(QStringLiteral("orvelDialog")); }
    QString dialogText(const char* part = "orvelDialogTitle") const
    {
        QDialog* d = dialog();
        auto* label = d ? d->findChild<QLabel*>(QString::fromLatin1(part)) : nullptr;
        return label ? label->text() : QString();
    }
    // Every text shown in the open dialog.
    QString dialogTexts() const
    {
        QStringList texts;
        if (QDialog* d = dialog()) {
            for (QLabel* label : d->findChildren<QLabel*>()) {
                texts << label->text();
            }
        }
        return texts.join(QLatin1Char('\n'));
    }
    // Waits for a dialog, presses its button labelled label and waits until
    // that dialog has gone (a question it leads to may follow).
    void answer(const QString& label)
    {
        ASSERT_TRUE(waitUntil([&] { return dialog() != nullptr; }, 10000));
        const QPointer<QDialog> answered = dialog();
        const QString title = dialogText();
        for (QPushButton* button : answered->findChildren<QPushButton*>()) {
            if (button->text() == label) {
                button->click();
                ASSERT_TRUE(waitUntil([&] { return answered.isNull(); }, 10000))
                    << "the dialog \"" << title.toStdString() << "\" stayed open after " << label.toStdString();
                return;
            }
        }
        FAIL() << "no button " << label.toStdString() << " in " << dialogTexts().toStdString();
    }
};

} // namespace orvel::testing
