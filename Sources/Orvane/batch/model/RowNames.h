#pragma once

#include "Orvane/engine/Item.h"

#include <QList>
#include <QSet>
#include <QString>

// Texts the batch window makes from its rows' names. Pure functions, any thread.
namespace RowNames {
// "Those files" for no rows, the one name, "<first> and <second>", or "<first> and <n> others".
QString refusedNames(const QList<Item> &rows);
// A typed clip name upper-cased and cut to its first four user-perceived characters.
QString correctedClipName(const QString &text);
// The last path component of a row id (a trailing "/" ignored), for trace lines.
QString lastComponent(const QString &id);
} // namespace RowNames
