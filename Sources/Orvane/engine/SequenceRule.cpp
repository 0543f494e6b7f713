/*
 * Implements the TGA sequence rule. keyOf splits a visible TGA name into its prefix, digit count,
 * lower-cased extension and trailing digits. group() puts names into buckets by that key in
 * first-seen order, turns buckets of one into lone TGAs, sorts each other bucket by frame number,
 * then sorts both results with naturalLess. sequenceOf() runs group() on the names that share one
 * file's key, and displayName() makes a label from a sequence's prefix.
 */
#include "SequenceRule.h"

#include <QHash>

#include <algorithm>
#include <numeric>

namespace {
struct Key
{
    QString prefix;
    int digits = 0;
    QString extension;
    QString number;

    // The three parts are joined with NUL separators so that they cannot run into one another
    // within the hash key.
    QString groupKey() const { return prefix + u'\0' + QString::number(digits) + u'\0' + extension; }
};

std::optional<Key> keyOf(const QString &name)
{
    if (SequenceRule::isHidden(name) || !SequenceRule::isTga(name))
        return std::nullopt;
    const qsizetype dot = name.lastIndexOf(u'.');
    const QString stem = name.left(dot);
    // This walks back from the end of the stem over ASCII digits: "shot_0042.tga" gives stem
    // "shot_0042", prefix "shot_", 4 digits and number "0042".
    qsizetype start = stem.size();
    while (start > 0 && stem.at(start - 1) >= u'0' && stem.at(start - 1) <= u'9')
        --start;
    // A stem with no trailing digits, such as "logo.tga", has no key.
    if (start == stem.size())
        return std::nullopt;
    return Key {stem.left(start), int(stem.size() - start), name.mid(dot + 1).toLower(), stem.mid(start)};
}

bool isDigit(QChar c)
{
    return c >= u'0' && c <= u'9';
}

// -1, 0 or 1 for two digit runs compared by value (any length, no overflow).
int compareNumbers(QStringView a, QStringView b)
{
    // Leading zeros are dropped but one digit is kept, so "000" becomes "0". A longer run is then
    // the larger value, and runs of equal length compare as text: "007" against "10" becomes "7"
    // against "10", giving -1.
    while (a.size() > 1 && a.front() == u'0')
        a = a.mid(1);
    while (b.size() > 1 && b.front() == u'0')
        b = b.mid(1);
    if (a.size() != b.size())
        return a.size() < b.size() ? -1 : 1;
    const int c = a.compare(b);
    return c < 0 ? -1 : (c > 0 ? 1 : 0);
}
} // namespace

bool SequenceRule::isTga(const QString &fileName)
{
    // The length check rejects a name that is nothing but ".tga".
    return fileName.endsWith(QLatin1String(".tga"), Qt::CaseInsensitive) && fileName.size() > 4;
}

SequenceRule::Grouping SequenceRule::group(const QStringList &fileNames)
{
    QHash<QString, qsizetype> indexOfKey;
    QList<Sequence> groups;
    QList<QStringList> numbers;
    QStringList lone;
    for (const QString &name : fileNames) {
        const std::optional<Key> key = keyOf(name);
        // A name without a key that is still a visible TGA, such as "logo.tga", goes straight to
        // the lone list.
        if (!key) {
            if (!isHidden(name) && isTga(name))
                lone.append(name);
            continue;
        }
        const QString groupKey = key->groupKey();
        auto it = indexOfKey.find(groupKey);
        // The first time a key is seen, a group and its parallel list of numbers are appended at
        // the same index, so groups keep first-seen order until the final sort.
        if (it == indexOfKey.end()) {
            it = indexOfKey.insert(groupKey, groups.size());
            groups.append(Sequence {key->prefix, key->digits, key->extension, {}});
            numbers.append(QStringList());
        }
        groups[*it].frames.append(name);
        numbers[*it].append(key->number);
    }

    Grouping result;
    result.loneTgas = lone;
    for (qsizetype i = 0; i < groups.size(); ++i) {
        Sequence &sequence = groups[i];
        // A group of one is not a sequence: "a_0001.tga" alone among its key's names becomes a
        // lone TGA.
        if (sequence.frames.size() == 1) {
            result.loneTgas.append(sequence.frames.constFirst());
            continue;
        }
        // Every member has the same number of digits, so text order is number order; the full name
        // breaks ties between names that differ only in the extension's case.
        QList<qsizetype> order(sequence.frames.size());
        std::iota(order.begin(), order.end(), 0);
        const QStringList &digits = numbers[i];
        std::sort(order.begin(), order.end(), [&](qsizetype a, qsizetype b) {
            const int c = digits[a].compare(digits[b]);
            return c != 0 ? c < 0 : sequence.frames[a] < sequence.frames[b];
        });
        QStringList sorted;
        sorted.reserve(order.size());
        for (qsizetype index : order)
            sorted.append(sequence.frames[index]);
        sequence.frames = sorted;
        result.sequences.append(sequence);
    }
    // Natural order puts "s2_0001.tga" before "s10_0001.tga", where plain text order would not.
    std::sort(result.sequences.begin(), result.sequences.end(), [](const Sequence &a, const Sequence &b) {
        return naturalLess(a.first(), b.first());
    });
    std::sort(result.loneTgas.begin(), result.loneTgas.end(), naturalLess);
    return result;
}

std::optional<SequenceRule::Sequence> SequenceRule::sequenceOf(const QString &fileName,
                                                               const QStringList &folderNames)
{
    const std::optional<Key> key = keyOf(fileName);
    if (!key)
        return std::nullopt;
    QStringList members;
    for (const QString &name : folderNames) {
        const std::optional<Key> other = keyOf(name);
        if (other && other->prefix == key->prefix && other->digits == key->digits
            && other->extension == key->extension)
            members.append(name);
    }
    // fileName counts even when it is missing from the folder list. It still needs at least one
    // other member with its key for group() to return a sequence; otherwise the result is none.
    if (!members.contains(fileName))
        members.append(fileName);
    Grouping grouping = group(members);
    if (grouping.sequences.isEmpty())
        return std::nullopt;
    // All members share one key, so group() yields at most one sequence here.
    return grouping.sequences.constFirst();
}

QString SequenceRule::displayName(const Sequence &sequence, const QString &folderName)
{
    // Trailing separators and blanks are trimmed, then each "." becomes "_": the prefix "shot.v2_"
    // becomes "shot_v2".
    auto cleaned = [](QString text) {
        while (!text.isEmpty()) {
            const QChar last = text.back();
            if (last == u'_' || last == u'-' || last == u'.' || last.isSpace())
                text.chop(1);
            else
                break;
        }
        text.replace(u'.', u'_');
        return text;
    };
    QString name = cleaned(sequence.prefix);
    // An empty prefix, as with frames named "0001.tga", falls back to the folder's name, and then
    // to "sequence".
    if (name.isEmpty())
        name = cleaned(folderName);
    if (name.isEmpty())
        name = QStringLiteral("sequence");
    return name;
}

bool SequenceRule::naturalLess(const QString &a, const QString &b)
{
    qsizetype i = 0;
    qsizetype j = 0;
    while (i < a.size() && j < b.size()) {
        // When both positions start a digit run, the whole runs are compared by value, so "a9"
        // comes before "a10".
        if (isDigit(a.at(i)) && isDigit(b.at(j))) {
            qsizetype endA = i;
            while (endA < a.size() && isDigit(a.at(endA)))
                ++endA;
            qsizetype endB = j;
            while (endB < b.size() && isDigit(b.at(endB)))
                ++endB;
            const int c = compareNumbers(QStringView(a).mid(i, endA - i), QStringView(b).mid(j, endB - j));
            if (c != 0)
                return c < 0;
            i = endA;
            j = endB;
            continue;
        }
        // Other characters are compared one at a time after case folding, so "B" and "b" tie here.
        const QChar ca = a.at(i).toCaseFolded();
        const QChar cb = b.at(j).toCaseFolded();
        if (ca != cb)
            return ca < cb;
        ++i;
        ++j;
    }
    // When exactly one name has run out, that name is the smaller: "img" comes before "img2".
    if ((i < a.size()) != (j < b.size()))
        return i >= a.size();
    // Names that tie in natural order, such as "A1" and "a01", fall back to plain comparison, so
    // distinct names still get a fixed order.
    return a < b;
}
