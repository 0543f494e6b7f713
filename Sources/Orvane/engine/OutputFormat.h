#pragma once

#include <QList>
#include <QString>

#include <optional>

// The six output formats and their rules: which formats a batch may choose from, which settings each
// shows, and how each names its outputs. Pure functions, shared by the application and the engine so
// both predict the same output names. Plain value type, usable from any thread.
class OutputFormat
{
public:
    // Declared order is also the order of allCases().
    enum Case { kahunaSWS, kframeEIF, kframeTGA, sonyTGA, tgaSeq, quicktime };

    // What the user supplies for each row.
    enum class Naming { number, clipName, freeName, fromSource };

    constexpr OutputFormat(Case value)
        : m_case(value)
    { }

    static const QList<OutputFormat> &allCases();
    // Only one of the six display names exactly (case-sensitive) gives a format.
    static std::optional<OutputFormat> fromRawValue(const QString &rawValue);
    // The formats a batch of this input type may choose from, in offering order.
    static QList<OutputFormat> offered(const QString &inputType);

    Case value() const { return m_case; }
    QString rawValue() const;
    QString id() const { return rawValue(); }

    Naming namesItemsBy() const;
    // The engine's naming mode ("sws", "eif", "sony", "mov"); none for formats named after the source.
    std::optional<QString> bespokeMode() const;
    bool showsVideoStandard() const;
    bool showsFrameRate() const;
    bool showsFieldOrder(bool interlacedStandard, bool tgaInterlaced) const;
    bool showsPlaybackFlags() const;
    bool offersSequentialNumbering() const;
    std::optional<QString> unverifiedNote() const;

    // The output name a row gets from its typed text, or "" when the text gives no valid name.
    QString previewName(const QString &raw, const QString &sourceName) const;

    // The frames of a format that writes a folder of TGA frames: each frame's name is frameBase(), its
    // number counted from 1 in frameDigits() digits, and ".tga". Formats that write one file have no
    // frames (0 digits).
    QString frameBase(const QString &outputName) const;
    int frameDigits() const;
    // The longest name an output called `outputName` puts into a folder: its first frame's for a folder
    // of frames (the frame numbers keep one length), else the output's own name.
    QString longestEntryName(const QString &outputName) const;

    friend bool operator==(OutputFormat a, OutputFormat b) { return a.m_case == b.m_case; }
    friend bool operator!=(OutputFormat a, OutputFormat b) { return a.m_case != b.m_case; }

private:
    Case m_case;
};

inline size_t qHash(OutputFormat format, size_t seed = 0)
{
    return ::qHash(int(format.value()), seed);
}

namespace NamingRules {
// Unicode space separators (Zs) and U+0009 removed from both ends; line breaks are kept.
QString trimSpaces(const QString &text);
// The user-perceived characters (extended grapheme clusters) of the text, in order.
QList<QString> characters(const QString &text);
// Number of user-perceived characters.
int characterCount(const QString &text);
// A user-perceived character is a letter or digit when its first scalar has the Unicode Alphabetic
// property or a Unicode numeric type (decimal digits of any script and other numerals).
bool isLetterOrDigit(const QString &character);
// The name with its last extension removed: cut at the last "." unless that dot is the first character.
QString baseName(const QString &name);
} // namespace NamingRules
