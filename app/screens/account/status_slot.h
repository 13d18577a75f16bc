#pragma once
// The place of an account page's message line: empty, or one StatusLine that
// a new message replaces.
#include <QWidget>

#include <optional>

namespace orvel {

class StatusSlot : public QWidget {
    Q_OBJECT
public:
    explicit StatusSlot(int bottomMargin = 0, QWidget* parent = nullptr);

    // Shows message (none: nothing), in the error colour for an error.
    void setMessage(const std::optional<QString>& message, bool isError);
};

} // namespace orvel
