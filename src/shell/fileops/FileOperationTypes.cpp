/*
 * Turns a finished operation's report into text for the user: one line per non-empty list or
 * count, the first failures with their reasons, and a count of the failures left out.
 */
#include "FileOperationTypes.h"

#include <QFile>
#include <QStringList>

#include "toolkit/base/FileNameCodec.h"

namespace {
// At most this many failures are listed in the summary; the rest are counted.
constexpr int MaxListedFailures = 12;
}  // namespace

QString TFileOpReport::Summary() const {
    QStringList lines;
    if (Canceled)
        lines << QStringLiteral("The operation was canceled.");
    if (!Done.isEmpty())
        lines << QStringLiteral("%1 item(s) were done.").arg(Done.size());
    if (!Skipped.isEmpty())
        lines << QStringLiteral("%1 item(s) were skipped.").arg(Skipped.size());
    if (!Failed.isEmpty()) {
        lines << QStringLiteral("%1 item(s) could not be done:").arg(Failed.size());
        // With 15 failures, only the first 12 are listed with their display names and reasons, and
        // the next step adds "… and 3 more."
        for (int i = 0; i < Failed.size() && i < MaxListedFailures; ++i)
            lines << QStringLiteral("%1: %2").arg(DisplayFileName(Failed[i].first),
                                                  Failed[i].second);
        if (Failed.size() > MaxListedFailures)
            lines << QStringLiteral("… and %1 more.").arg(Failed.size() - MaxListedFailures);
    }
    if (NotAttempted > 0)
        lines << QStringLiteral("%1 further item(s) were not attempted.").arg(NotAttempted);
    // A report with nothing canceled, listed or counted gives an empty string.
    return lines.join('\n');
}
