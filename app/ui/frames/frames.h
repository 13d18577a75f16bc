#pragma once
// The frames of the home chain that are pass-through frames under their
// final names:
//   PushMessages     reacts to push messages (none arrive on this desktop)
// The update gate is ui/frames/update_gate.h, the legal gate
// ui/frames/legal_gate.h, the onboarding gate
// screens/onboarding/onboarding_gate.h, the routing of files handed over
// screens/shell/incoming_shares.h.
#include "ui/kit/pass_through_frame.h"

namespace orvel {

#define ORVEL_PASS_THROUGH(Name)                                                                   \
    class Name : public PassThroughFrame {                                                         \
    public:                                                                                        \
        explicit Name(QWidget* child, QWidget* parent = nullptr)                                   \
            : PassThroughFrame(QStringLiteral(#Name), child, parent)                               \
        {                                                                                          \
        }                                                                                          \
    };

ORVEL_PASS_THROUGH(PushMessages)
#undef ORVEL_PASS_THROUGH

} // namespace orvel
