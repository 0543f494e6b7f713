/*
 * Holds the naming rules that turn a typed output name into the name a format writes. It also
 * holds the per-format facts that callers read: wire text, which formats each input type offers,
 * which options show, and how frame files are named. NamingRules trims spaces and counts
 * user-perceived characters with ICU's character boundaries. previewName trims the raw text and
 * hands it to the helper for the format's Naming: a number, a four-character clip name, a free
 * .mov name, or the source name as a folder. An empty result from the number, clip or free-name
 * helper means the text is refused.
 */
#include "OutputFormat.h"

#include <unicode/ubrk.h>
#include <unicode/uchar.h>

#include <memory>

namespace {

bool isTrimmable(char32_t scalar)
{
    // Tab and the Zs space separators are trimmed; line feeds and other controls are kept.
    return scalar == 0x0009 || QChar::category(scalar) == QChar::Separator_Space;
}

// An optional sign and one or more ASCII digits, within the signed 64-bit range.
std::optional<qint64> decimalInteger(const QString &text)
{
    qsizetype i = 0;
    if (i < text.size() && (text[i] == u'+' || text[i] == u'-'))
        ++i;
    // A lone sign has no digits and is refused.
    if (i == text.size())
        return std::nullopt;
    // Checked by hand so that only ASCII digits may follow the sign.
    for (qsizetype k = i; k < text.size(); ++k) {
        if (text[k] < u'0' || text[k] > u'9')
            return std::nullopt;
    }
    bool ok = false;
    const qint64 value = text.toLongLong(&ok, 10);
    // Fails when the digits overflow qint64, as "99999999999999999999" does.
    if (!ok)
        return std::nullopt;
    return value;
}

QString numberName(const QString &t, bool fourDigits)
{
    const auto value = decimalInteger(t);
    // Numbers run from 1 to 9999; "0", "-3" and "10000" give no name.
    if (!value || *value < 1 || *value > 9999)
        return {};
    // EIF names pad to four digits and SWS names do not: "7" gives "0007.eif" or "7.SWS", and
    // "+12" gives "0012.eif" or "12.SWS".
    if (fourDigits)
        return QStringLiteral("%1.eif").arg(*value, 4, 10, QLatin1Char('0'));
    return QStringLiteral("%1.SWS").arg(*value);
}

QString clipName(const QString &t)
{
    // Exactly four characters as ICU counts them, each starting with an alphabetic or numeric
    // scalar.
    const QList<QString> characters = NamingRules::characters(t);
    if (characters.size() != 4)
        return {};
    for (const QString &character : characters) {
        if (!NamingRules::isLetterOrDigit(character))
            return {};
    }
    // Upper-cased only after the checks, so "ab1c" gives "AB1C".
    const QString upper = t.toUpper();
    // Full case mapping can lengthen a name ("ß" becomes "SS"); such a name no longer fits the desk.
    if (NamingRules::characterCount(upper) != 4)
        return {};
    return upper;
}

QString freeName(const QString &t)
{
    // None of these may appear anywhere in the name.
    static const QString forbidden = QStringLiteral("/\\:*?\"<>|");
    // Empty names, names over 64 characters and names with a leading dot are refused; the limit
    // counts characters, not bytes.
    if (t.isEmpty() || NamingRules::characterCount(t) > 64 || t.startsWith(u'.'))
        return {};
    for (QChar c : t) {
        if (forbidden.contains(c))
            return {};
    }
    QString base = t;
    // An existing .mov ending in any case is dropped and written back in lower case, so
    // "Intro.MOV" gives "Intro.mov" and "Intro" gives "Intro.mov".
    if (t.endsWith(QStringLiteral(".mov"), Qt::CaseInsensitive))
        base.chop(4);
    if (base.isEmpty())
        return {};
    return base + QStringLiteral(".mov");
}

} // namespace

namespace NamingRules {

QString trimSpaces(const QString &text)
{
    // Zs characters all lie in the Basic Multilingual Plane, so code units are scalars here.
    qsizetype begin = 0;
    qsizetype end = text.size();
    while (begin < end && isTrimmable(text[begin].unicode()))
        ++begin;
    while (end > begin && isTrimmable(text[end - 1].unicode()))
        --end;
    // Text made only of trimmable spaces gives an empty string.
    return text.mid(begin, end - begin);
}

QList<QString> characters(const QString &text)
{
    // ICU's character boundaries, not QTextBoundaryFinder's: that one splits a character beyond the
    // Basic Multilingual Plane into its two halves when it stands next to a script with rules of its
    // own (Devanagari, Thai), so "१🄰AB" would count five characters.
    QList<QString> result;
    UErrorCode status = U_ZERO_ERROR;
    // The iterator reads the QString's UTF-16 buffer directly and is closed by the unique_ptr on
    // every return.
    const std::unique_ptr<UBreakIterator, decltype(&ubrk_close)> boundaries(
        ubrk_open(
            UBRK_CHARACTER, "", reinterpret_cast<const UChar *>(text.utf16()), int32_t(text.size()), &status),
        &ubrk_close);
    if (U_FAILURE(status) || !boundaries) {
        // Without ICU's break rules, scalars are the closest count.
        for (const char32_t scalar : text.toUcs4())
            result.append(QString::fromUcs4(&scalar, 1));
        return result;
    }
    // Each pair of successive boundaries bounds one character; an empty text has no second
    // boundary and gives no characters.
    int32_t start = ubrk_first(boundaries.get());
    for (int32_t end = ubrk_next(boundaries.get()); end != UBRK_DONE; end = ubrk_next(boundaries.get())) {
        result.append(text.mid(start, end - start));
        start = end;
    }
    return result;
}

int characterCount(const QString &text)
{
    return int(characters(text).size());
}

bool isLetterOrDigit(const QString &character)
{
    if (character.isEmpty())
        return false;
    // Alphabetic is wider than the letter categories: it takes circled letters and the vowel signs of
    // many scripts, which a desk name may hold.
    const auto first = UChar32(character.toUcs4().constFirst());
    // Only the character's first scalar is tested, so a letter followed by combining marks counts
    // as a letter.
    return u_hasBinaryProperty(first, UCHAR_ALPHABETIC)
           || u_getIntPropertyValue(first, UCHAR_NUMERIC_TYPE) != U_NT_NONE;
}

QString baseName(const QString &name)
{
    // A leading dot, or no dot at all, leaves the name whole: ".hidden" stays as it is, and
    // "clip.v2.mov" gives "clip.v2".
    const qsizetype dot = name.lastIndexOf(u'.');
    if (dot <= 0)
        return name;
    return name.left(dot);
}

} // namespace NamingRules

const QList<OutputFormat> &OutputFormat::allCases()
{
    // The order the default offer lists formats in; fromRawValue searches this list.
    static const QList<OutputFormat> all {kahunaSWS, kframeEIF, kframeTGA, sonyTGA, tgaSeq, quicktime};
    return all;
}

std::optional<OutputFormat> OutputFormat::fromRawValue(const QString &rawValue)
{
    for (OutputFormat format : allCases()) {
        if (format.rawValue() == rawValue)
            return format;
    }
    return std::nullopt;
}

QList<OutputFormat> OutputFormat::offered(const QString &inputType)
{
    // Each list differs from allCases() in what it leaves out and in its order. from_sws drops TGA
    // Sequence and lists K-Frame TGA before K-Frame EIF; from_eif and mixed_eif_sws drop both
    // K-Frame EIF and TGA Sequence.
    if (inputType == QLatin1String("from_sws"))
        return {kahunaSWS, kframeTGA, kframeEIF, sonyTGA, quicktime};
    if (inputType == QLatin1String("from_eif") || inputType == QLatin1String("mixed_eif_sws"))
        return {kahunaSWS, kframeTGA, sonyTGA, quicktime};
    if (inputType == QLatin1String("mov_only"))
        return {kahunaSWS, kframeTGA, kframeEIF, sonyTGA, tgaSeq};
    if (inputType == QLatin1String("to_sws_only"))
        return {kahunaSWS, kframeEIF, sonyTGA, tgaSeq, quicktime};
    // Input types not named above, an empty one included, get every format.
    return allCases();
}

// These texts are what fromRawValue matches, so changing one changes which text is accepted for
// that format.
QString OutputFormat::rawValue() const
{
    switch (m_case) {
    case kahunaSWS: return QStringLiteral("Kahuna SWS");
    case kframeEIF: return QStringLiteral("K-Frame EIF");
    case kframeTGA: return QStringLiteral("K-Frame TGA");
    case sonyTGA: return QStringLiteral("Sony TGA");
    case tgaSeq: return QStringLiteral("TGA Sequence");
    case quicktime: return QStringLiteral("QuickTime MOV");
    }
    return {};
}

OutputFormat::Naming OutputFormat::namesItemsBy() const
{
    switch (m_case) {
    case kahunaSWS:
    case kframeEIF: return Naming::number;
    case sonyTGA: return Naming::clipName;
    case quicktime: return Naming::freeName;
    case kframeTGA:
    case tgaSeq: return Naming::fromSource;
    }
    return Naming::fromSource;
}

// K-Frame TGA and TGA Sequence have no mode of their own and give none.
std::optional<QString> OutputFormat::bespokeMode() const
{
    switch (m_case) {
    case kahunaSWS: return QStringLiteral("sws");
    case kframeEIF: return QStringLiteral("eif");
    case sonyTGA: return QStringLiteral("sony");
    case quicktime: return QStringLiteral("mov");
    case kframeTGA:
    case tgaSeq: return std::nullopt;
    }
    return std::nullopt;
}

bool OutputFormat::showsVideoStandard() const
{
    return m_case != quicktime;
}

bool OutputFormat::showsFrameRate() const
{
    return m_case == quicktime;
}

// Field order shows for K-Frame TGA only on an interlaced standard, always for Sony TGA, for
// QuickTime only when tgaInterlaced is set, and for no other format.
bool OutputFormat::showsFieldOrder(bool interlacedStandard, bool tgaInterlaced) const
{
    switch (m_case) {
    case kframeTGA: return interlacedStandard;
    case sonyTGA: return true;
    case quicktime: return tgaInterlaced;
    default: return false;
    }
}

bool OutputFormat::showsPlaybackFlags() const
{
    return m_case == kahunaSWS;
}

bool OutputFormat::offersSequentialNumbering() const
{
    return m_case == kahunaSWS || m_case == kframeEIF;
}

std::optional<QString> OutputFormat::unverifiedNote() const
{
    switch (m_case) {
    case kframeEIF:
        return QStringLiteral("K-Frame EIF output has not been confirmed on a live K-Frame desk.");
    case kframeTGA:
        return QStringLiteral("K-Frame TGA frame naming is assumed from documentation, not tested.");
    case sonyTGA: return QStringLiteral("Sony MVS output has not been confirmed on a live Sony MVS.");
    default: return std::nullopt;
    }
}

// The stem of a frame file before its number: K-Frame TGA and TGA Sequence add an underscore, and
// Sony TGA uses the name as it is. Other formats write no numbered frames and give empty text.
QString OutputFormat::frameBase(const QString &outputName) const
{
    switch (m_case) {
    case kframeTGA:
    case tgaSeq: return outputName + u'_';
    case sonyTGA: return outputName;
    default: return {};
    }
}

int OutputFormat::frameDigits() const
{
    switch (m_case) {
    case kframeTGA: return 5;
    case tgaSeq:
    case sonyTGA: return 4;
    default: return 0;
    }
}

// Formats without frame digits use the output name itself. Frame formats use frame 1 padded to
// frameDigits, so "Intro" gives "Intro_00001.tga" for K-Frame TGA and "Intro0001.tga" for Sony
// TGA.
QString OutputFormat::longestEntryName(const QString &outputName) const
{
    if (frameDigits() == 0)
        return outputName;
    return frameBase(outputName) + QStringLiteral("%1.tga").arg(1, frameDigits(), 10, QChar(u'0'));
}

QString OutputFormat::previewName(const QString &raw, const QString &sourceName) const
{
    const QString t = NamingRules::trimSpaces(raw);
    switch (namesItemsBy()) {
    // Among the number-named formats, only K-Frame EIF pads to four digits.
    case Naming::number: return numberName(t, m_case == kframeEIF);
    case Naming::clipName: return clipName(t);
    case Naming::freeName: return freeName(t);
    // The preview is the source name with a trailing slash, marking a folder; the typed text is
    // not used.
    case Naming::fromSource: return sourceName + u'/';
    }
    return {};
}
