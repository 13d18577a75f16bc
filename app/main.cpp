// Entry point of the application library. The host has created the Qt
// application and the main window; this builds the root view and hands it over.
#include "app_entry.h"

#include <QLabel>
#include <QVBoxLayout>
#include <QWidget>

extern "C" bool orvelAppMain(orvel::HostContext* context)
{
    if (!context || !context->setRootView) {
        return false;
    }
    auto* root = new QWidget;
    root->setObjectName(QStringLiteral("orvelRoot"));
    auto* layout = new QVBoxLayout(root);
    auto* heading = new QLabel(QStringLiteral("Orvel"), root);
    heading->setAlignment(Qt::AlignCenter);
    QFont font = heading->font();
    font.setPointSize(28);
    font.setBold(true);
    heading->setFont(font);
    layout->addWidget(heading);
    context->setRootView(root);
    return true;
}
