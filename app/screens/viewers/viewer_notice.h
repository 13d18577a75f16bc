#pragma once
// A strip across the full width that says a file was cut, on the theme's
// information colours (NoticeStrip).
#include "screens/documents/notice_strip.h"

namespace orvel {

class ViewerNotice : public NoticeStrip {
    Q_OBJECT
public:
    explicit ViewerNotice(QString message, QWidget* parent = nullptr);
};

} // namespace orvel
