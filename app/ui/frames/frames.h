#pragma once
// The gates and frames around the routes and the home chain that are, for
// now, pass-through frames under their final names:
//   UpdateGate       blocks the application while an update is required
//   PushMessages     reacts to push messages
// The legal gate is ui/frames/legal_gate.h, the onboarding gate
// screens/onboarding/onboarding_gate.h, the routing of files handed over
// screens/shell/incoming_shares.h.
#include "ui/frames/pass_through_frame.h"

namespace orvel {

#define ORVEL_PASS_THROUGH(Name)                                                                   \
    class Name : public PassThroughFrame {                                                         \
    public:                                                                                        \
        explicit Name(QWidget* child, QWidget* parent = nullptr)                                   \
            : PassThroughFrame(QStringLiteral(#Name), child, parent)                               \
        {                                                                                          \
        }                                                                                          \
    };

ORVEL_PASS_THROUGH(UpdateGate)
ORVEL_PASS_THROUGH(PushMessages)
#undef ORVEL_PASS_THROUGH

} // namespace orvel
