/*
 * Formats the self-test's output lines and values and sends each line to a sink; by default the
 * sink writes UTF-8 to standard output. Group and engine lines share a padded label column, and
 * details are indented to the group label's width so they line up under the group text.
 */
#include "Report.h"

#include <QLocale>

#include <algorithm>
#include <cmath>
#include <cstdio>

Report::Report()
    : Report([](const QString &text) {
        const QByteArray bytes = text.toUtf8() + '\n';
        std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stdout);
        // Flushing each line puts it out at once instead of leaving it in the stream's buffer.
        std::fflush(stdout);
    })
{ }

Report::Report(Sink sink)
    : m_sink(std::move(sink))
{ }

void Report::line(const QString &text)
{
    m_sink(text);
}

void Report::group(const QString &name, const QString &text)
{
    line(label(name) + text);
}

void Report::engine(const QString &name, const QString &text)
{
    line(label(name, engineLabelWidth) + text);
}

void Report::detail(const QString &text)
{
    line(QString(groupLabelWidth, QLatin1Char(' ')) + text);
}

void Report::details(const QStringList &texts)
{
    for (const QString &text : texts)
        detail(text);
}

QString Report::label(const QString &name, int width)
{
    // Two spaces, then the name, padded to width; a longer name is not cut and pushes the text
    // right.
    return (QStringLiteral("  ") + name).leftJustified(width, QLatin1Char(' '));
}

QString Report::quoted(const QString &text)
{
    QString out = QStringLiteral("\"");
    for (const QChar c : text) {
        // Quotes and backslashes get a backslash: a"b becomes "a\"b".
        if (c == QLatin1Char('"') || c == QLatin1Char('\\'))
            out += QLatin1Char('\\');
        out += c;
    }
    return out + QLatin1Char('"');
}

QString Report::listForm(const QStringList &texts)
{
    QStringList elements;
    elements.reserve(texts.size());
    for (const QString &text : texts)
        elements << quoted(text);
    return QLatin1Char('[') + elements.join(QStringLiteral(", ")) + QLatin1Char(']');
}

QString Report::flag(bool value)
{
    return value ? QStringLiteral("true") : QStringLiteral("false");
}

// QString::number formats in the C locale whatever QLocale's default or the C library's LC_NUMERIC.
QString Report::fixed(double value, int decimals)
{
    return QString::number(value, 'f', decimals);
}

QString Report::shortest(double value)
{
    QString text = QString::number(value, 'g', QLocale::FloatingPointShortest);
    // Whole values get .0, so 25 prints 25.0, while 29.97, 1e+20 and infinities stay as they are.
    if (std::isfinite(value) && !text.contains(QLatin1Char('.')) && !text.contains(QLatin1Char('e')))
        text += QStringLiteral(".0");
    return text;
}

double Report::median(QList<double> values)
{
    std::sort(values.begin(), values.end());
    // Takes the upper middle for even counts: 1, 2, 3, 4 gives 3. The list is taken by value, so
    // the caller's order is kept.
    return values.at(values.size() / 2);
}
