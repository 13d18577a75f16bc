/*
 * Gives an information strip the object name it can be looked up by.
 */
#include "screens/viewers/viewer_notice.h"

namespace orvel {

ViewerNotice::ViewerNotice(QString message, QWidget* parent) : NoticeStrip(std::move(message), Tone::info, parent)
{
    setObjectName(QStringLiteral("ViewerNotice"));
}

} // namespace orvel
