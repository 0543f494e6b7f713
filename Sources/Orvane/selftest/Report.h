#pragma once

#include <QList>
#include <QString>
#include <QStringList>

#include <functional>

// The self-test's report: plain-text lines, each handed whole to one sink (standard output by default,
// flushed per line, so a report cut short by a crash keeps every line written before it). Also the value
// forms every group writes: labels, the list form, numbers with "." as the decimal separator whatever
// the locale, and medians. Main thread, like the battery.
class Report
{
public:
    using Sink = std::function<void(const QString &line)>;

    // Width of a group label ("  validate     "), of an engine-block label, and the detail indent.
    static constexpr int groupLabelWidth = 15;
    static constexpr int engineLabelWidth = 16;

    // Writes to standard output.
    Report();
    explicit Report(Sink sink);

    void line(const QString &text);
    // "  <name>" padded with blanks to 15 characters, then the text.
    void group(const QString &name, const QString &text);
    // The engine block's form: the label padded to 16 characters.
    void engine(const QString &name, const QString &text);
    // 15 blanks, then the text.
    void detail(const QString &text);
    void details(const QStringList &texts);

    // Two blanks, the name, blanks up to `width`.
    static QString label(const QString &name, int width = groupLabelWidth);
    // ["a", "b"]; a double quote or backslash inside an element gets a backslash before it.
    static QString listForm(const QStringList &texts);
    // The text in double quotes, with the same escapes as the list form.
    static QString quoted(const QString &text);
    static QString flag(bool value);
    // Fixed decimals, "." as separator, never localised ("%.1f").
    static QString fixed(double value, int decimals);
    // The shortest decimal that reads back as the same double, always with a fractional part or an
    // exponent: 25.0, 29.97, 0.0.
    static QString shortest(double value);
    // The element at index count / 2 of the ascending sort (the upper middle for an even count);
    // nothing is averaged. The list must not be empty.
    static double median(QList<double> values);

private:
    Sink m_sink;
};
