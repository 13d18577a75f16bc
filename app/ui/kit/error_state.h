#pragma once
// The empty state of a failed load: an error icon, "Couldn't load this", and
// a retry button.
#include "ui/kit/empty_state.h"

#include <functional>

namespace orvel {

class ErrorState : public EmptyState {
    Q_OBJECT
public:
    ErrorState(const QString& title, const QString& retryLabel, std::function<void()> onRetry,
               QWidget* parent = nullptr);
    // Texts from the context's catalogue.
    static ErrorState* create(const QWidget* context, std::function<void()> onRetry, QWidget* parent = nullptr);
};

} // namespace orvel
