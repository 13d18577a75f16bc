#pragma once
// The layout class of a window by its width: compact below 600, medium below
// 840, expanded from 840.
class QWidget;

namespace orvel {

enum class WindowSize { compact, medium, expanded };

WindowSize windowSizeFor(double width);
// The class of the context's window.
WindowSize windowSizeOf(const QWidget* context);

} // namespace orvel
