#pragma once
// The desktop's stand-in for a share sheet: a small window-modal dialog that
// names the files and offers save a copy, show in folder, copy the path and
// an e-mail draft; closing it is a dismissal. The application carries out
// the choice.
#include "services/plugins/share_plugin.h"

#include <QPointer>
#include <QWidget>

namespace orvel::host {

class QtShareSheet : public QObject, public SharePlugin {
    Q_OBJECT
    Q_INTERFACES(orvel::SharePlugin)
public:
    explicit QtShareSheet(QWidget* parent);

    void share(QStringList files, Texts texts, std::function<void(Choice)> done) override;

private:
    QPointer<QWidget> _parent;
};

} // namespace orvel::host
