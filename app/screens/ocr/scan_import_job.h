#pragma once
// The import of picked scans as a job of the job manager, titled "Import
// scans": once it has run for a moment, a dialog over the window shows its
// progress with a cancel button; closing the dialog cancels the import too.
// Main thread only.
#include <QCoroTask>
#include <QPointer>
#include <QStringList>
#include <QWidget>

namespace orvel {

// The page pictures of picked (the caller's from then on). JobCancelled when
// the user cancelled; the import's own error when it failed. Either way no
// picture of this import is left behind.
QCoro::Task<QStringList> importScansAsJob(QPointer<QWidget> context, QStringList picked);

} // namespace orvel
