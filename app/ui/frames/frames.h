#pragma once
// The gates and frames around the routes and the home chain. Each is, for
// now, a pass-through frame under its final name:
//   UpdateGate       blocks the application while an update is required
//   LegalGate        asks for the current legal terms before its child is
//                    used; calls AppServices::applyTelemetry after acceptance
//   PushMessages     reacts to push messages
//   IncomingShares   routes files shared into the application
//   OnboardingGate   shows the first-run onboarding before its child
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
ORVEL_PASS_THROUGH(LegalGate)
ORVEL_PASS_THROUGH(PushMessages)
ORVEL_PASS_THROUGH(IncomingShares)
ORVEL_PASS_THROUGH(OnboardingGate)
#undef ORVEL_PASS_THROUGH

} // namespace orvel
