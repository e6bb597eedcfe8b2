#pragma once
// Copying items out of an archive as part of a Copy file operation. Sources named by archive paths
// ("<archive>/<inner>", the archive part a regular file) are extracted into the target folder on
// the operation's worker, with the same figures (items, bytes) and the same conflict questions as
// a copy on disk:
//  - a free name: extracted in place;
//  - Replace of a folder by a folder: merged, each clash of a file inside asked again;
//  - Replace otherwise, and Keep Both: extracted into a folder "name.part" in the target first
//    and renamed into place once complete, so a failed or cancelled extraction costs nothing that
//    was there and leaves no partial item under a final name;
//  - Skip and Cancel: as on disk.
// The entries themselves are written by ExtractArchiveEntries, which never writes outside the
// folder it is given, whatever names and links the archive holds.
#include <sys/stat.h>

#include <QByteArray>
#include <QList>
#include <atomic>
#include <functional>
#include <memory>
#include <vector>

#include "shell/fileops/FileOperationTypes.h"
#include "shell/items/ArchivePath.h"

class TArchiveListing;

class TArchiveCopyStep {
public:
    explicit TArchiveCopyStep(TFileOpContext context);
    ~TArchiveCopyStep();

    // Takes the sources that are items inside an archive, reading each archive's listing once
    // for the totals, and answers the rest. Touches the file system: worker thread only.
    QList<QByteArray> TakeArchiveItems(const QList<QByteArray>& sources);
    // Extracts the items taken into targetFolder; what was done goes into report.
    void Run(const QByteArray& targetFolder, TFileOpReport& report);
    // The items (entries with everything below them) taken.
    qint64 ItemCount() const;

private:
    struct TItem {
        QByteArray Source;  // the archive path as given
        TArchivePath Path;
        std::shared_ptr<const TArchiveListing> Listing;
        int Index = -1;  // the entry in Listing; -1 when it is not there
        qint64 Items = 0;
        qint64 Bytes = 0;
        bool Merged = false;  // a folder extracted into one that was there
    };
    struct TStaged {
        const TItem* Item;
        QByteArray Final;  // where it goes once complete
        bool Replace;      // what is at Final goes (else Final must stay free)
    };

    bool Stopped() const { return Context.CancelFlag->load(); }
    // Extracts items (all of one archive) in one pass straight into the target.
    void ExtractInPlace(const std::vector<const TItem*>& items, const QByteArray& target,
                        TFileOpReport& report);
    void ExtractStaged(const TStaged& staged, const QByteArray& target, TFileOpReport& report);
    TFileOpContext Context;
    std::vector<TItem> Items;
};
