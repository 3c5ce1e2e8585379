#pragma once

#include <exception>
#include <string>

// The program's one exception class. Every failure the user may see is one of these;
// its message is a byte string, shown as it stands by the error report.
class Exception : public std::exception {
public:
    explicit Exception(std::string Message);

    const char* what() const noexcept override;
    const std::string& Message() const noexcept { return MessageText; }

private:
    std::string MessageText;
};
