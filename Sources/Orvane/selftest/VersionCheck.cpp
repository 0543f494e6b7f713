/*
 * Feeds each fixed candidate/reference pair to the updater's isNewer and compares the answer with
 * the table's expectation, writing one line with the count of correct comparisons and a detail for
 * each mismatch.
 */
#include "VersionCheck.h"
#include "Report.h"

#include "Orvane/app/Updater.h"

namespace {

struct VersionCase
{
    const char *candidate;
    const char *reference;
    bool newer;
};

// Each row: the candidate, the reference, and whether the candidate must be judged newer than the
// reference.
const VersionCase versionCases[] = {
    {"1.11.0", "1.10.3", true},
    {"1.10.3", "1.11.0", false},
    {"1.11.0", "1.11.0", false},
    {"1.7", "1.7.0", false},
    {"1.7.1", "1.7", true},
    {"2.0", "1.99.99", true},
    {"1.12.0", "1.9.0", true},
    {"1.11.0-beta", "1.0.0", false},
    {"1.11.0", "", false},
    {"", "1.0.0", false},
    {"1.11.0", "1.11", false},
};

} // namespace

QStringList VersionCheck::run(Report &report)
{
    // The comparison belongs to the application's one updater; one is made here as the check's own,
    // which starts no work.
    const Updater updater;
    QStringList failures;
    for (const VersionCase &c : versionCases) {
        const QString candidate = QString::fromUtf8(c.candidate);
        const QString reference = QString::fromUtf8(c.reference);
        const bool got = updater.isNewer(candidate, reference);
        if (got != c.newer)
            failures << QStringLiteral("\"") + candidate + QStringLiteral("\" newer than \"") + reference
                            + QStringLiteral("\": got ") + Report::flag(got) + QStringLiteral(", expected ")
                            + Report::flag(c.newer);
    }
    // Eleven rows; two mismatches, for example, print "9 of 11 comparisons correct".
    const qsizetype total = std::size(versionCases);
    report.group(QStringLiteral("versions"),
                 QStringLiteral("%1 of %2 comparisons correct").arg(total - failures.size()).arg(total));
    report.details(failures);
    return failures;
}
