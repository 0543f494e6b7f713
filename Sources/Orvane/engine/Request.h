#pragma once

#include "Arg.h"

#include <QByteArray>
#include <QString>

// The request line the application writes to an engine child.
class Request
{
public:
    // {"id": <id>, "cmd": <command>, "args": {...}} as compact JSON on one line, ended by one line feed
    // (no carriage return). Every "/" in a text is written escaped as "\/". A request without arguments
    // carries "args" as the empty object.
    static QByteArray encode(qint64 id, const QString &command, const ArgMap &args = {});
};
