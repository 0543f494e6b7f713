#pragma once

#include <QString>

#include <exception>

// The text a user sees for a failure caught where work was started: the description of the engine
// client's errors, a decoding failure or a platform failure, else the exception's own message.
namespace ErrorText {
QString describe(std::exception_ptr failure);
}
