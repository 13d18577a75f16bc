#pragma once
// What window tests do and read as a user would: type into a field, read the
// notice at the bottom of the window.
#include "ui/dialogs/notice_host.h"

#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QTest>

#include <gtest/gtest.h>

namespace orvel::testing {

// Replaces what edit holds with text, typed key by key.
inline void typeInto(QLineEdit* edit, const QString& text)
{
    ASSERT_TRUE(edit);
    edit->setFocus();
    edit->selectAll();
    QTest::keyClicks(edit, text);
}

// The text of the notice shown in window, empty when none is.
inline QString snackTextIn(QWidget* window)
{
    QFrame* notice = NoticeHost::of(window)->current();
    auto* label = notice ? notice->findChild<QLabel*>(QStringLiteral("orvelSnackText")) : nullptr;
    return label ? label->text() : QString();
}

} // namespace orvel::testing
