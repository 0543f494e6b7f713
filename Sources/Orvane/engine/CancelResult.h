#pragma once

#include "DecodeError.h"

#include <QJsonValue>
#include <QString>

// The reply of "cancel". Callers only wait for it.
struct CancelResult
{
    bool cancelling = false;

    // Decodes a reply's result; throws DecodeError.
    static CancelResult decode(const QJsonValue &value, const QString &path = QStringLiteral("result"));
};
