/*
 * Writes and reads the record kept in a run's lock file. newText puts the step and output fields
 * first, padded to fixed widths, so that stepOffset() and outputOffset() locate them and
 * stepField() and outputField() can overwrite them in place without moving any other line. read()
 * takes at most longestText() + 1 bytes with pread and rejects a longer file. It then picks a
 * parser by the first line: key-and-value lines for forms 2 and 3, beforeSteps() for anything
 * else. Hex holds the place and the name, so their bytes never break a line.
 */
#include "WorkRecord.h"

#include <QHash>
#include <QList>

#include <cerrno>
#include <climits>
#include <unistd.h>

namespace {

// The first line no engine before this form reads as its own: they leave such a folder alone.
const QByteArray heading = QByteArrayLiteral("orvane-work 3\n");
// Records with this heading are parsed like the current form, with stepNamed mapping their step
// names.
const QByteArray firstStepsHeading = QByteArrayLiteral("orvane-work 2\n");
const QByteArray stepKey = QByteArrayLiteral("step ");
const QByteArray outputKey = QByteArrayLiteral("output ");
// Twelve bytes fit the longest step name, "rolling-back".
constexpr qsizetype stepWidth = 12;
constexpr qsizetype longestTag = 20 + 1 + 12; // "<pid>-<12 hex digits>"
constexpr qsizetype longestFormat = 255;

const char *stepName(WorkRecord::Step step)
{
    switch (step) {
    case WorkRecord::Step::writing: return "writing";
    case WorkRecord::Step::placing: return "placing";
    case WorkRecord::Step::exchanging: return "exchanging";
    case WorkRecord::Step::aside: return "aside";
    case WorkRecord::Step::inPlace: return "in-place";
    case WorkRecord::Step::replacing: return "replacing";
    case WorkRecord::Step::rollingBack: return "rolling-back";
    case WorkRecord::Step::returning: return "returning";
    }
    // Only a value outside the listed steps gets here.
    return "";
}

std::optional<WorkRecord::Step> stepNamed(const QByteArray &text, WorkRecord::Form form)
{
    using Step = WorkRecord::Step;
    // That engine's "placing" may have exchanged, and its "rolling-back" exchanged back.
    if (form == WorkRecord::Form::firstSteps && text == "placing")
        return Step::exchanging;
    if (form == WorkRecord::Form::firstSteps && text == "rolling-back")
        return Step::returning;
    // Any other name is matched against each current name; an unknown name gives nullopt, which
    // read() rejects.
    for (const Step step : {Step::writing,
                            Step::placing,
                            Step::exchanging,
                            Step::aside,
                            Step::inPlace,
                            Step::replacing,
                            Step::rollingBack,
                            Step::returning}) {
        if (text == stepName(step))
            return step;
    }
    return std::nullopt;
}

// The build before steps: the format one line and the folder's device and inode the last; the name
// between them may itself hold line breaks.
std::optional<WorkRecord> beforeSteps(const QByteArray &stored)
{
    // Example: "fmt\nmy\nname\n12 345" has its first break after "fmt" and its last before "12
    // 345", giving the name "my\nname" and the inode 345. Text with fewer than two breaks is no
    // record.
    const qsizetype first = stored.indexOf('\n');
    const qsizetype last = stored.lastIndexOf('\n');
    if (first < 0 || last <= first)
        return std::nullopt;
    const QList<QByteArray> id = stored.mid(last + 1).split(' ');
    bool devOk = false;
    bool inoOk = false;
    WorkRecord record;
    if (id.size() == 2) {
        // The device is parsed only to check that it is a number; it is not kept.
        id[0].toULongLong(&devOk);
        record.folderInode = id[1].toULongLong(&inoOk);
    }
    if (!devOk || !inoOk)
        return std::nullopt;
    record.form = WorkRecord::Form::beforeSteps;
    record.format = OutputFormat::fromRawValue(QString::fromUtf8(stored.left(first)));
    record.name = QString::fromUtf8(stored.mid(first + 1, last - first - 1));
    return record;
}

} // namespace

QByteArray WorkRecord::newText(const OutputFormat &format,
                               const QString &name,
                               const std::optional<FileIdentity> &held,
                               const FileIdentity &folder,
                               const QByteArray &tag,
                               const QByteArray &place)
{
    // The output starts as "-" padded to the full identity width, so the later rewrite of the
    // identity fits without moving the lines after it.
    QByteArray text = heading + stepKey + stepField(Step::writing) + '\n' + outputKey
                      + QByteArray("-").leftJustified(FileIdentity::textWidth, ' ') + '\n';
    // These checks tie the offsets that stepOffset() and outputOffset() compute to the text
    // actually built.
    Q_ASSERT(text.indexOf(stepKey) + stepKey.size() == stepOffset());
    Q_ASSERT(text.indexOf(outputKey) + outputKey.size() == outputOffset());
    text += "held " + (held ? held->text() : QByteArray("-")) + '\n';
    text += "folder " + folder.text() + ' ' + tag + '\n';
    // Hex keeps any bytes, spaces and line breaks included, on one line; an empty place is written
    // as "-".
    text += "place " + (place.isEmpty() ? QByteArray("-") : place.toHex()) + '\n';
    text += "format " + format.rawValue().toUtf8() + '\n';
    text += "name " + name.toUtf8().toHex() + '\n';
    return text;
}

qsizetype WorkRecord::longestText()
{
    constexpr qsizetype identityLine = FileIdentity::textWidth + 1;
    // Each term is one line: key, value at its widest, newline. Example: the name line is 5 bytes
    // of "name ", 2 * PATH_MAX hex digits and 1 newline.
    return heading.size() + stepKey.size() + stepWidth + 1 + outputKey.size() + identityLine // step, output
           + 5 + identityLine // held
           + 7 + FileIdentity::textWidth + 1 + longestTag + 1 // folder
           + 6 + 2 * PATH_MAX + 1 // place
           + 7 + longestFormat + 1 // format
           + 5 + 2 * PATH_MAX + 1; // name
}

qsizetype WorkRecord::stepOffset()
{
    return heading.size() + stepKey.size();
}

qsizetype WorkRecord::outputOffset()
{
    // Skips the step field and its newline, then the key "output ".
    return stepOffset() + stepWidth + 1 + outputKey.size();
}

QByteArray WorkRecord::stepField(Step step)
{
    return QByteArray(stepName(step)).leftJustified(stepWidth, ' ');
}

QByteArray WorkRecord::outputField(const FileIdentity &output)
{
    // Shorter identities are padded to textWidth. leftJustified never cuts a longer one, so that
    // one would not fit the field.
    return output.text().leftJustified(FileIdentity::textWidth, ' ');
}

std::optional<WorkRecord> WorkRecord::read(int lockFd)
{
    // One byte more than any record takes, to tell one that is longer.
    QByteArray stored(longestText() + 1, '\0');
    // pread reads from offset 0 whatever the file position is. It retries on EINTR and stops at
    // end of file or on an error.
    qsizetype n = 0;
    while (n < stored.size()) {
        const ssize_t got = ::pread(lockFd, stored.data() + n, size_t(stored.size() - n), n);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            break;
        n += got;
    }
    // An empty file, or one that filled the extra byte, is no record.
    if (n == 0 || n > longestText())
        return std::nullopt;
    stored.truncate(n);
    // The final break is dropped so that, in the oldest form, the last line is the folder's device
    // and inode.
    if (stored.endsWith('\n'))
        stored.chop(1);
    const bool current = stored.startsWith(heading);
    if (!current && !stored.startsWith(firstStepsHeading))
        return beforeSteps(stored);
    QHash<QByteArray, QByteArray> fields;
    // Both headings are the same length, so one skip serves both forms. Each line splits at its
    // first space into key and value; a line with no space, or starting with one, is skipped, and
    // a repeated key keeps its last value.
    for (const QByteArray &line : stored.mid(heading.size()).split('\n')) {
        const qsizetype space = line.indexOf(' ');
        if (space > 0)
            fields.insert(line.left(space), line.mid(space + 1));
    }
    WorkRecord record;
    record.form = current ? Form::current : Form::firstSteps;
    bool outputOk = false;
    bool heldOk = false;
    bool folderOk = false;
    record.step = stepNamed(fields.value("step").trimmed(), record.form);
    record.output = FileIdentity::fromText(fields.value("output"), outputOk);
    record.held = FileIdentity::fromText(fields.value("held"), heldOk);
    const QByteArray folderField = fields.value("folder").trimmed();
    // The tag is what follows the last space. With no space, tagStart is -1 and the record is
    // rejected below.
    const qsizetype tagStart = folderField.lastIndexOf(' ');
    record.folder = FileIdentity::fromText(folderField.left(tagStart), folderOk);
    record.tag = folderField.mid(tagStart + 1);
    const QByteArray place = fields.value("place").trimmed();
    // A missing place or "-" leaves place empty.
    if (!place.isEmpty() && place != "-")
        record.place = QByteArray::fromHex(place);
    // The name line must be present, even when empty; a missing format does not reject the record.
    if (!outputOk || !heldOk || !folderOk || !record.step || !record.folder || tagStart < 0
        || !fields.contains("name"))
        return std::nullopt;
    record.format = OutputFormat::fromRawValue(QString::fromUtf8(fields.value("format")));
    record.name = QString::fromUtf8(QByteArray::fromHex(fields.value("name")));
    return record;
}
