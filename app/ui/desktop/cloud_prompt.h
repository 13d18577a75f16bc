#pragma once
// The question after sign-in while backup is not set up: "Bring your files
// from the cloud?", one "Connect …" button per provider in the service's
// order, and "Not now". A dialog on the window, at most 420 wide; a click
// outside it answers none like "Not now". Main thread only.
#include <QCoroTask>
#include <QList>
#include <QPointer>
#include <QWidget>

namespace orvel {

class CloudProvider;

// The chosen provider, or none.
QCoro::Task<CloudProvider*> showCloudPrompt(QPointer<QWidget> context, QList<CloudProvider*> providers);

} // namespace orvel
