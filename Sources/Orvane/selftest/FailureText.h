#pragma once

#include <QString>

#include <exception>

// The two forms in which the self-test writes a caught error. Plain values, any thread.
class FailureText
{
public:
    // What a user reads (ErrorText::describe).
    static QString description(const std::exception_ptr &error);
    // A fixed form for reports, the case and its text: closed, failed("<message>"),
    // notFound("<what>"), decodingError("<field>"), launchFailed("<message>"),
    // writeFailed("<message>"); any other error as error("<what>").
    static QString plain(const std::exception_ptr &error);
};
