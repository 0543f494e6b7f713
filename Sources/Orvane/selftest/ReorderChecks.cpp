/*
 * Checks the batch list's row-moving rules on the fixed rows a, b, c, d without an engine. reorder
 * applies reorderedIDs once per case with a drop offset. keyboard repeats stepTarget and
 * reorderedIDs through walk until no step is left. Each group compares against expected orders
 * written as letter strings and reports one failure per mismatching case.
 */
#include "ReorderChecks.h"
#include "Report.h"

#include "Orvane/engine/RowReordering.h"

namespace {

const QStringList start {QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c"), QStringLiteral("d")};

// Splits a letter string into one-letter IDs: "bcda" gives b, c, d, a.
QStringList ids(const char *letters)
{
    QStringList list;
    for (const char *c = letters; *c; ++c)
        list << QString(QLatin1Char(*c));
    return list;
}

QSet<QString> idSet(const char *letters)
{
    const QStringList list = ids(letters);
    return QSet<QString>(list.begin(), list.end());
}

// A drop case: the rows that move, the offset they are dropped at in the start order, and the
// order expected after.
struct ReorderCase
{
    const char *name;
    const char *moving;
    qint64 offset;
    const char *expected;
};

// Offsets index the start order: a dropped at 1 sits just below itself and changes nothing, while
// 99 lands at the end just as 4 does.
const ReorderCase reorderCases[] = {
    {"first to the end", "a", 4, "bcda"},
    {"last to the front", "d", 0, "dabc"},
    {"down by one", "a", 2, "bacd"},
    {"onto itself", "a", 0, "abcd"},
    {"just below itself", "a", 1, "abcd"},
    {"two rows, split", "ac", 4, "bdac"},
    {"two rows, to front", "bd", 0, "bdac"},
    {"past the end", "a", 99, "bcda"},
};

struct KeyboardCase
{
    const char *name;
    const char *moving;
    qint64 step;
    QStringList expected;
};

const QList<KeyboardCase> &keyboardCases()
{
    static const QList<KeyboardCase> table {
        {"a walks to the bottom",
         "a",
         1,
         {QStringLiteral("bacd"), QStringLiteral("bcad"), QStringLiteral("bcda")}},
        {"d walks to the top",
         "d",
         -1,
         {QStringLiteral("abdc"), QStringLiteral("adbc"), QStringLiteral("dabc")}},
        {"a cannot go up", "a", -1, {}},
        {"d cannot go down", "d", 1, {}},
        {"a pair walks down", "ab", 1, {QStringLiteral("cabd"), QStringLiteral("cdab")}},
        {"all of them are stuck", "abcd", 1, {}},
    };
    return table;
}

// Caps a walk at 10 orders so a step rule that never runs out cannot loop for ever.
constexpr int walkLimit = 10;

} // namespace

QStringList ReorderChecks::reorder(Report &report)
{
    QStringList failures;
    for (const ReorderCase &c : reorderCases) {
        const QStringList result = reorderedIDs(start, idSet(c.moving), c.offset);
        const QStringList expected = ids(c.expected);
        if (result != expected)
            failures << QString::fromUtf8(c.name) + QStringLiteral(": got ") + Report::listForm(result)
                            + QStringLiteral(", expected ") + Report::listForm(expected);
    }
    const qsizetype total = std::size(reorderCases);
    report.group(QStringLiteral("reorder"),
                 QStringLiteral("%1 of %2 cases correct").arg(total - failures.size()).arg(total));
    report.details(failures);
    return failures;
}

QStringList ReorderChecks::walk(const QStringList &ids, const QSet<QString> &moving, qint64 step)
{
    QStringList order = ids;
    QStringList passed;
    for (;;) {
        const auto offset = stepTarget(order, moving, step);
        // Stops when stepTarget gives no offset; a walking a at step 1 passes bacd, bcad and bcda
        // and then stops, and a stuck selection gives an empty list.
        if (!offset || passed.size() >= walkLimit)
            break;
        order = reorderedIDs(order, moving, *offset);
        passed << order.join(QString());
    }
    return passed;
}

QStringList ReorderChecks::keyboard(Report &report)
{
    QStringList failures;
    for (const KeyboardCase &c : keyboardCases()) {
        const QStringList result = walk(start, idSet(c.moving), c.step);
        if (result != c.expected)
            failures << QString::fromUtf8(c.name) + QStringLiteral(": got ") + Report::listForm(result)
                            + QStringLiteral(", expected ") + Report::listForm(c.expected);
    }
    const qsizetype total = keyboardCases().size();
    report.group(
        QStringLiteral("keyboard"),
        QStringLiteral("%1 of %2 reorder sequences correct").arg(total - failures.size()).arg(total));
    report.details(failures);
    return failures;
}
