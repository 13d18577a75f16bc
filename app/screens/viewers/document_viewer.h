#pragma once
// Which screen shows a file, by its document type: a PDF the PDF viewer; an
// image the image viewer; text, Markdown, JSON and CSV/TSV files the text viewer; DOC, XLS and PPT
// the legacy notice; the office types their viewers (openOfficeLikeDocument's
// table); archives and unknown types the system's application, except
// programs and scripts, which get the notice that Orvel does not open them.
// registerViewerScreens plugs this into the desktop's one open function, so
// every way of opening a file reaches it. Main thread only.
#include "screens/documents/open_in_viewer.h"

#include <QCoroTask>
#include <QPointer>
#include <QString>
#include <QWidget>

namespace orvel {

// The screen for file, or nullptr when the system's application opens it.
QWidget* viewerScreenFor(const QString& file);

// Makes viewerScreenFor the desktop's document viewer factory.
void registerViewerScreens();

} // namespace orvel
