/*
 * Keeps the typed row texts in a two-level hash, mode first and then row id. Each id whose text
 * changes is added to m_changed, and takeChanged() hands that set over so the caller refreshes
 * only those rows. The numbering helpers read numbers with readNumber, work out new values and
 * store them through setNumber. setNumber writes both number modes through set(), so every change
 * is recorded the same way.
 */
#include "TypedNames.h"

#include <limits>
#include <utility>

namespace {

const QString swsMode = QStringLiteral("sws");
const QString eifMode = QStringLiteral("eif");

} // namespace

std::optional<qint64> TypedNames::readNumber(const QString &text)
{
    qsizetype start = 0;
    if (text.startsWith(QLatin1Char('+')) || text.startsWith(QLatin1Char('-')))
        start = 1;
    // A lone sign or an empty text is not a number: "+" gives start 1, which is not below size 1.
    if (start >= text.size())
        return std::nullopt;
    for (qsizetype i = start; i < text.size(); ++i) {
        const char16_t c = text.at(i).unicode();
        // Only ASCII digits pass; spaces, decimal points and other Unicode digits are refused.
        if (c < u'0' || c > u'9')
            return std::nullopt;
    }
    bool ok = false;
    // toLongLong takes a sign itself, and with the text checked above nothing else gets through.
    const qint64 value = text.toLongLong(&ok, 10);
    // ok is false when the digits exceed the 64-bit range, for example "9223372036854775808".
    if (!ok)
        return std::nullopt;
    return value;
}

QString TypedNames::writeNumber(qint64 number)
{
    return QString::number(number);
}

QString TypedNames::text(const std::optional<QString> &mode, const QString &id) const
{
    if (!mode)
        return {};
    const auto found = m_values.constFind(*mode);
    if (found == m_values.constEnd())
        return {};
    return found->value(id);
}

bool TypedNames::set(const QString &mode, const QString &id, const QString &text)
{
    // operator[] makes the mode's map when it is missing; a new map never holds the id, so the
    // text is then inserted.
    auto &texts = m_values[mode];
    const auto found = texts.constFind(id);
    // An identical text is not recorded as a change, so takeChanged() will not list the row for
    // it.
    if (found != texts.constEnd() && *found == text)
        return false;
    texts.insert(id, text);
    m_changed.insert(id);
    return true;
}

bool TypedNames::forget(const QSet<QString> &ids)
{
    bool changed = false;
    // Every mode is searched, so an id counts as changed when any mode held a text for it.
    for (auto &texts : m_values) {
        for (const QString &id : ids) {
            if (texts.remove(id) > 0) {
                m_changed.insert(id);
                changed = true;
            }
        }
    }
    return changed;
}

bool TypedNames::clear()
{
    if (m_values.isEmpty())
        return false;
    for (const auto &texts : std::as_const(m_values))
        for (auto it = texts.cbegin(); it != texts.cend(); ++it)
            m_changed.insert(it.key());
    m_values.clear();
    return true;
}

QSet<QString> TypedNames::takeChanged()
{
    // std::exchange returns the collected set and leaves an empty one in its place.
    return std::exchange(m_changed, {});
}

bool TypedNames::seedFirst(const QStringList &ids, const QString &mode)
{
    // A first row that already has any text is left alone. Example: ids a, b, c with b "7" and c
    // "x" give a the number 8, because "x" is skipped.
    if (ids.isEmpty() || !text(mode, ids.first()).isEmpty())
        return false;
    std::optional<qint64> largest;
    for (const QString &id : ids)
        if (const auto number = readNumber(text(mode, id)))
            largest = largest ? std::max(*largest, *number) : *number;
    if (!largest)
        return setNumber(ids.first(), 1);
    // Adding 1 would overflow, so nothing is seeded.
    if (*largest == std::numeric_limits<qint64>::max())
        return false;
    return setNumber(ids.first(), *largest + 1);
}

bool TypedNames::fillFromFirst(const QStringList &ids, const QString &mode)
{
    if (ids.isEmpty())
        return false;
    const auto first = readNumber(text(mode, ids.first()));
    if (!first)
        return false;
    bool changed = false;
    qint64 number = *first;
    for (qsizetype k = 1; k < ids.size(); ++k) {
        // The check comes before the increment so that it cannot overflow; the remaining rows keep
        // their texts. Example: a first row of "5" gives 6, 7, 8 below it.
        if (number == std::numeric_limits<qint64>::max())
            break;
        ++number;
        changed |= setNumber(ids.at(k), number);
    }
    return changed;
}

bool TypedNames::setNumber(const QString &id, qint64 number)
{
    const QString digits = writeNumber(number);
    // Both results are taken before they are combined, so both modes are written even when the
    // first call already reports a change.
    const bool sws = set(swsMode, id, digits);
    const bool eif = set(eifMode, id, digits);
    return sws || eif;
}
