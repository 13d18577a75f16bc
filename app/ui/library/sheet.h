#pragma once
// A modal sheet of the library views: content in a dialog route over the
// window (DialogOverlay), closed by a click outside it. closeSheet ends it
// with a result; the sheet's route is current until then.
#include <QCoroTask>
#include <QDialog>
#include <QPointer>

#include <functional>

namespace orvel {

// A dialog styled as a sheet, with a title when one is given; the caller
// fills its layout (a QVBoxLayout) and then awaits runSheet.
QDialog* makeSheet(QWidget* context, const QString& title = {});
// Shows sheet over context's window; completes with its result when closed.
QCoro::Task<int> runSheet(QPointer<QWidget> context, QDialog* sheet);

// When the sheet holding inside is the current route: runs choose, then
// closes the sheet (whose waiter resumes during the close), and answers
// true. Otherwise does nothing.
bool chooseIfCurrent(const QWidget* inside, const std::function<void()>& choose);

} // namespace orvel
