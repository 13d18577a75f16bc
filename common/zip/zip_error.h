#pragma once
// What the ZIP wrapper throws. Each caller turns it into its own error, so
// the reason tells the cases apart that callers report differently and the
// message is libzip's own text where there is one.
#include <stdexcept>
#include <string>

namespace orvel {

class ZipError : public std::runtime_error {
public:
    enum class Reason {
        libzip, // libzip refused or failed; the message is its text
        overLimit, // an entry inflated to more than the caller's limit
        unreadableSource, // a file to be added cannot be opened
    };

    ZipError(Reason reason, const std::string& message);
    ~ZipError() override;

    Reason reason() const { return _reason; }

private:
    Reason _reason;
};

} // namespace orvel
