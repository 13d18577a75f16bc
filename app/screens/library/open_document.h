#pragma once
// The way every library screen opens a file as a document: PDFs, images and
// Office Open XML files go to the document screen (pushed as a page route;
// completes when it is popped); any other text or office format opens in its
// viewer through the one open function, and archives and files of unknown
// types in the system's default application, except programs and scripts,
// which the one open function answers with a notice. Main thread only.
#include <QCoroTask>
#include <QPointer>
#include <QString>
#include <QWidget>

namespace orvel {

// The route name of the document screen's page.
inline constexpr const char* documentScreenRouteName = "/library/document";

QCoro::Task<void> openDocument(QPointer<QWidget> context, QString file);

} // namespace orvel
