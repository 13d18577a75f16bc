#pragma once
// The top bar of the templates' and Create's start pages: 16 by 10 around,
// 12 apart, a back button (40, named backName) while the screen's route can
// pop, then the title taking the rest of the row. What back does stays the
// screen's own: Create asks its leave question, Templates pops at once.
#include <QString>

#include <functional>

class QWidget;

namespace orvel {

QWidget* toolTopBar(QWidget* screen, QWidget* title, const QString& backName, std::function<void()> onBack);

} // namespace orvel
