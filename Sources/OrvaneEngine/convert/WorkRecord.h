#pragma once

#include "FileIdentity.h"

#include "Orvane/engine/OutputFormat.h"

#include <QByteArray>
#include <QString>

#include <optional>

// The record a run keeps in its private folder's lock file: the step it has reached, recorded before it
// takes it, and what tells the things it works with apart, so that what it leaves can be put right
// without guessing. One line each:
//   orvane-work 3
//   step <step>              rewritten in place (fixed width) before each step
//   output <identity>        of the output being written, rewritten in place once it is made
//   held <identity>          of what stood at the output's name when the row checked it ("-": nothing)
//   folder <identity> <tag>  of the private folder itself
//   place <hex>              where the destination lies on its drive (DestinationDrive::place)
//   format <raw value>
//   name <hex>               the output's name
// Records of the engine before this form (the same without handles, places and the steps exchanging,
// replacing and returning) and of the build before steps (the format, the name and the folder's
// device and inode, a line each) are read as well.
//
// A record is at most longestText() bytes: the longest place (a path of PATH_MAX bytes) and the longest
// name (PATH_MAX bytes: the system takes no longer name in a path) each written in hex, the longest
// format (255 bytes), and the rest at their widths. A record that would be longer is never written; a
// lock file that holds more is no record. Plain value type, any thread.
class WorkRecord
{
public:
    enum class Step {
        writing, // the output is written inside; nothing at its name was touched
        placing, // the output moves out to its name where nothing stands: nothing changes places
        exchanging, // the output and what stands at its name change places in one step
        aside, // what stands at the name is moved to .replaced, then the output moves out (drives that
               // cannot exchange two names)
        inPlace, // the output stands at its name; what came in, if anything, is not the earlier output the
                 // row held: it is kept whole
        replacing, // the output stands at its name; what came in is the earlier output the row held,
                   // found replaceable: it is removed as far as it is its own
        rollingBack, // the run failed before anything changed places: what came in goes back, the output
                     // is removed
        returning, // the run failed after the output and what came in changed places: they change
                   // places again, then the output is removed
    };
    enum class Form {
        beforeSteps, // the build before steps: a format, a name, the folder's device and inode
        firstSteps, // "orvane-work 2": no handles or place; a step "placing" may have exchanged, and
                    // "in-place" and "rolling-back" tell no more
        current,
    };

    Form form = Form::current;
    std::optional<OutputFormat> format;
    QString name;
    std::optional<Step> step; // nothing before steps
    std::optional<FileIdentity> output; // the output being written, once it is made
    std::optional<FileIdentity> held; // what stood at the name when the row checked it
    std::optional<FileIdentity> folder; // the private folder itself
    QByteArray tag; // of the private folder's name
    QByteArray place; // empty when not recorded
    quint64 folderInode = 0; // before steps: the folder's inode number (its device does not last)

    // The text of a new record at the step "writing", the output not made yet.
    static QByteArray newText(const OutputFormat &format,
                              const QString &name,
                              const std::optional<FileIdentity> &held,
                              const FileIdentity &folder,
                              const QByteArray &tag,
                              const QByteArray &place);
    // The most bytes any record takes (above).
    static qsizetype longestText();
    // Where the step and the output's identity are in that text, and what to write there.
    static qsizetype stepOffset();
    static qsizetype outputOffset();
    static QByteArray stepField(Step step);
    static QByteArray outputField(const FileIdentity &output);
    // What the file open as `lockFd` holds, when it is a record of any form that is not longer than
    // longestText(); it says nothing yet of whether it names the folder it is in.
    static std::optional<WorkRecord> read(int lockFd);
};
