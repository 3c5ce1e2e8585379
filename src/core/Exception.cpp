/*
 * Owns the message bytes that what() and Message() expose.
 */
#include "core/Exception.h"

#include <utility>

Exception::Exception(std::string Message) : MessageText(std::move(Message)) {}

const char* Exception::what() const noexcept {
    return MessageText.c_str();
}
