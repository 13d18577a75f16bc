#pragma once
// Before a tool reads PDFs: asks for the password of each one that needs
// one, in order, and asks again after a wrong one, saying that it was wrong.
// The result is the passwords by file (empty when no file needs one), for
// the tool's request (its job gets them through JobContext::withPasswords; a
// read outside any job passes JobContext().withPasswords(them));
// none when the user cancelled a prompt or context went meanwhile. Files that
// are no PDFs are passed over. Main thread.
#include <QCoroTask>
#include <QMap>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QWidget>

#include <optional>

namespace orvel {

QCoro::Task<std::optional<QMap<QString, QString>>> askPdfPasswords(QPointer<QWidget> context, QStringList files);

} // namespace orvel
