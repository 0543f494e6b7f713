/*
 * Builds a ConvertJob from the "convert" request's JSON. Each field is read with type checks that
 * throw a CommandError naming the bad argument. Rows are checked for absolute paths and for mixing
 * read-side and write-side kinds, and the MOV frame rate text is turned into a fraction. The job
 * then names each row's output as one entry inside dest and can list its settings as text lines.
 */
#include "ConvertJob.h"

#include "core/CommandError.h"
#include "core/RequestArgs.h"

#include <QJsonArray>

#include <cmath>

namespace {

// Shared by the inputType check and the per-row check, so both refusals read the same.
const QString mixedRefusal = QStringLiteral(
    "Those files cannot be converted in one batch: SWS and EIF files are read FROM a desk, while clips, "
    "sequences and stills are written TO one.");

[[noreturn]] void badArgument(const QString &detail)
{
    throw CommandError(QStringLiteral("Bad arguments for \"convert\": %1.").arg(detail));
}

// A missing or null value gives the fallback; any other value that is not text fails the request.
QString stringArg(const QJsonObject &args, const char *key, const QString &fallback = {})
{
    const QJsonValue value = args.value(QLatin1String(key));
    if (value.isUndefined() || value.isNull())
        return fallback;
    if (!value.isString())
        badArgument(QStringLiteral("\"%1\" must be a text").arg(QLatin1String(key)));
    return value.toString();
}

// A missing or null value counts as false.
bool boolArg(const QJsonObject &args, const char *key)
{
    const QJsonValue value = args.value(QLatin1String(key));
    if (value.isUndefined() || value.isNull())
        return false;
    if (!value.isBool())
        badArgument(QStringLiteral("\"%1\" must be true or false").arg(QLatin1String(key)));
    return value.toBool();
}

void requireAbsolute(const char *key, const QString &path)
{
    if (!RequestArgs::isAbsolutePath(path))
        badArgument(
            QStringLiteral("\"%1\" must be an absolute path, not \"%2\"").arg(QLatin1String(key), path));
}

// Only SWS and EIF are read from a desk; every other kind, an empty or unknown one included,
// counts as write side.
bool isReadSide(const QString &kind)
{
    return kind == QLatin1String("sws") || kind == QLatin1String("eif");
}

} // namespace

// Turns frame rate text into num/den: 23.976, 29.97 and 59.94 map to exact /1001 fractions, whole
// numbers to n/1 and others to thousandths, e.g. "12.5" gives 12500/1000; text that is not a
// number from 1 to 1000 gives 25/1.
void parseFrameRate(const QString &text, int &num, int &den)
{
    const QString t = text.trimmed();
    if (t == QLatin1String("23.976") || t == QLatin1String("23.98")) {
        num = 24000, den = 1001;
        return;
    }
    if (t == QLatin1String("29.97")) {
        num = 30000, den = 1001;
        return;
    }
    if (t == QLatin1String("59.94")) {
        num = 60000, den = 1001;
        return;
    }
    bool ok = false;
    const double value = t.toDouble(&ok);
    if (!ok || !std::isfinite(value) || value < 1.0 || value > 1000.0) {
        num = 25, den = 1;
        return;
    }
    if (value == std::floor(value)) {
        num = int(value), den = 1;
        return;
    }
    num = int(std::lround(value * 1000.0)), den = 1000;
}

ConvertJob ConvertJob::fromArgs(const QJsonObject &args)
{
    ConvertJob job;
    const QString formatName = stringArg(args, "format");
    const std::optional<OutputFormat> format = OutputFormat::fromRawValue(formatName);
    if (!format)
        throw CommandError(QStringLiteral("Unknown output format \"%1\".").arg(formatName));
    job.format = *format;

    const QString standardName = stringArg(args, "standard");
    job.standard = VideoStandard::named(standardName);
    // QuickTime output may go without a standard; every other format needs a known one.
    if (!job.standard && job.format != OutputFormat::quicktime)
        throw CommandError(QStringLiteral("Unknown video standard \"%1\".").arg(standardName));

    job.inputType = stringArg(args, "inputType");
    if (job.inputType == QLatin1String("mixed_error"))
        throw CommandError(mixedRefusal);

    const QJsonValue items = args.value(QLatin1String("items"));
    // A missing items list means no rows, which also lets dest be left empty.
    if (!items.isUndefined() && !items.isNull() && !items.isArray())
        badArgument(QStringLiteral("\"items\" must be a list"));
    bool readSide = false, writeSide = false;
    for (const QJsonValue &value : items.toArray()) {
        if (!value.isObject())
            badArgument(QStringLiteral("every entry of \"items\" must be an object"));
        const QJsonObject item = value.toObject();
        ConvertRow row {stringArg(item, "id"),
                        stringArg(item, "kind"),
                        stringArg(item, "path"),
                        stringArg(item, "name"),
                        stringArg(item, "number")};
        requireAbsolute("path", row.path);
        // A row with no name takes the last path segment, e.g. "/in/a.mov" gives "a.mov".
        if (row.name.isEmpty())
            row.name = row.path.section(u'/', -1);
        (isReadSide(row.kind) ? readSide : writeSide) = true;
        job.rows.append(row);
    }
    // Checked after all rows, so the order in which the kinds appear does not matter.
    if (readSide && writeSide)
        throw CommandError(mixedRefusal);

    job.dest = stringArg(args, "dest");
    // dest is required only when there are rows.
    if (job.dest.isEmpty() && !job.rows.isEmpty())
        badArgument(QStringLiteral("\"dest\" is missing"));
    if (!job.rows.isEmpty())
        requireAbsolute("dest", job.dest);
    job.ignoreKey = boolArg(args, "ignoreKey");
    job.includeAudio = boolArg(args, "includeAudio");
    job.autoPlay = boolArg(args, "autoPlay");
    job.loopPlay = boolArg(args, "loopPlay");
    job.tgaInterlaced = boolArg(args, "tgaInterlaced");
    job.mode = stringArg(args, "mode");
    job.movFPS = stringArg(args, "movFPS", QStringLiteral("25"));
    job.fieldOrder = stringArg(args, "fieldOrder", QStringLiteral("TFF"));
    // movFPS keeps the text as typed, for describe(); num and den hold the parsed fraction.
    parseFrameRate(job.movFPS, job.movRateNum, job.movRateDen);
    return job;
}

bool ConvertJob::writesFolder() const
{
    return format == OutputFormat::kframeTGA || format == OutputFormat::sonyTGA
           || format == OutputFormat::tgaSeq;
}

// Derives the name from the row's number and its base name through the format's preview, then
// applies a fix for each naming; returns empty when no usable single entry results.
QString ConvertJob::outputName(const ConvertRow &row) const
{
    const QString base = NamingRules::baseName(row.name);
    QString name = format.previewName(row.number, base);
    switch (format.namesItemsBy()) {
    case OutputFormat::Naming::freeName:
        // A free-name row with a blank number falls back to the source's base name plus ".mov".
        if (name.isEmpty() && NamingRules::trimSpaces(row.number).isEmpty() && !base.isEmpty())
            name = base + QStringLiteral(".mov");
        break;
    case OutputFormat::Naming::fromSource:
        // A trailing slash from the preview is dropped so that the folder name can be tested below
        // as one entry.
        if (name.endsWith(u'/'))
            name.chop(1);
        break;
    case OutputFormat::Naming::number:
    case OutputFormat::Naming::clipName: break;
    }
    // A name must stay one entry of dest: nothing that climbs out of it or hides the output.
    if (name.isEmpty() || name.contains(u'/') || name.contains(QChar(0)) || name.startsWith(u'.'))
        return {};
    return name;
}

// One line per setting in a fixed order, with booleans as yes or no and "(none)" for a missing
// standard.
QStringList ConvertJob::describe() const
{
    auto yesNo = [](bool value) { return value ? QStringLiteral("yes") : QStringLiteral("no"); };
    return {
        QStringLiteral("Format: %1").arg(format.rawValue()),
        QStringLiteral("Video standard: %1").arg(standard ? standard->name : QStringLiteral("(none)")),
        QStringLiteral("Destination: %1").arg(dest),
        QStringLiteral("Rows: %1").arg(rows.size()),
        QStringLiteral("Input type: %1").arg(inputType),
        QStringLiteral("Naming mode: %1").arg(mode),
        QStringLiteral("Ignore key: %1").arg(yesNo(ignoreKey)),
        QStringLiteral("Include audio: %1").arg(yesNo(includeAudio)),
        QStringLiteral("Auto play: %1").arg(yesNo(autoPlay)),
        QStringLiteral("Loop play: %1").arg(yesNo(loopPlay)),
        QStringLiteral("TGA source interlaced: %1").arg(yesNo(tgaInterlaced)),
        QStringLiteral("Field order: %1").arg(fieldOrder),
        QStringLiteral("MOV frame rate: %1").arg(movFPS),
    };
}
