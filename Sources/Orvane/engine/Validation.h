#pragma once

#include "DecodeError.h"

#include <QJsonValue>
#include <QString>
#include <QStringList>

#include <optional>

// The reply of "validate": one code per entry ("" when fine, else "invalid", "duplicate", "exists" or
// another engine code), the batch's problems, and the engine's predicted output name per entry. The
// lists are taken as they come; pairing them with rows is the caller's concern.
struct Validation
{
    QStringList codes;
    QStringList problems;
    QStringList names;

    // The text shown for a code: "needs a name", "duplicate", "already there"; none for other codes
    // (compared exactly, so a code in other letter case gives none).
    static std::optional<QString> reason(const QString &code);

    // Decodes a reply's result; throws DecodeError.
    static Validation decode(const QJsonValue &value, const QString &path = QStringLiteral("result"));
};
