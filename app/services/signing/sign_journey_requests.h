#pragma once
// The requests of a sent signing request's page (the journey): plain values
// built once when the user acts, from the request as the page shows it then,
// and handed to the runners (sign_journey_runners.h), which know no window;
// and what the runs give back for the page to take once the jobs have
// completed.
#include "services/signing/sign_request.h"

#include <QString>

#include <optional>

namespace orvel {

// A reminder to everyone who still has the request to answer.
struct RemindSignersRequest {
    SignRequest request;
};

struct RemindSignersResult {
    // How many people were reminded.
    int reminded = 0;
    // The request as the backend has it now.
    SignRequest request;
};

// The request withdrawn for everyone.
struct WithdrawSigningRequest {
    SignRequest request;
};

// One more person on the request.
struct AddSignerRequest {
    SignRequest request;
    QString email;
    QString name;

    // What the backend is given: the address trimmed, and the name trimmed,
    // none when blank.
    QString address() const { return email.trimmed(); }
    std::optional<QString> givenName() const;
    // How the page names the person once added: the name, else the address.
    QString shownName() const;
};

// The signed copy, filed in the shared documents.
struct SaveSignedCopyRequest {
    SignRequest request;
};

struct SaveSignedCopyResult {
    // The library's copy.
    QString file;
};

} // namespace orvel
