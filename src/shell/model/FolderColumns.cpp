/*
 * Picks a folder's columns from fixed tables by the kind of folder it is, and turns sizes and
 * dates into the text a cell shows. Every table starts with Name, so column 0 is always the name.
 * The kinds are tested in a fixed order: Computer first, then the trash, then search results. A
 * folder of none of these kinds gets the plain file columns. A value that is not known becomes
 * empty text, so its cell stays blank instead of showing zero or an invalid date.
 */
#include "FolderColumns.h"

#include "shell/items/ByteSize.h"
#include "shell/items/Namespace.h"

namespace {
constexpr TFolderColumn FileColumns[] = {{"Name", TSortField::Name},
                                         {"Size", TSortField::Size},
                                         {"Type", TSortField::Type},
                                         {"Date Modified", TSortField::Modified}};
constexpr TFolderColumn ComputerColumns[] = {{"Name", TSortField::Name},
                                             {"Type", TSortField::Type},
                                             {"Total Size", TSortField::TotalSize},
                                             {"Free Space", TSortField::FreeSpace}};
constexpr TFolderColumn TrashColumns[] = {{"Name", TSortField::Name},
                                          {"Size", TSortField::Size},
                                          {"Type", TSortField::Type},
                                          {"Date Modified", TSortField::Modified},
                                          {"Original Location", TSortField::OriginalLocation},
                                          {"Date Deleted", TSortField::Deleted}};
// A search's results: each item's folder, below the folder searched, is a column of its own.
constexpr TFolderColumn ResultColumns[] = {{"Name", TSortField::Name},
                                           {"Folder", TSortField::OriginalLocation},
                                           {"Size", TSortField::Size},
                                           {"Type", TSortField::Type},
                                           {"Date Modified", TSortField::Modified}};
}  // namespace

// Each call copies the chosen table into a new vector, so the caller owns its copy.
std::vector<TFolderColumn> FolderColumnsOf(const TNamespace& folder) {
    if (folder.IsComputer())
        return {std::begin(ComputerColumns), std::end(ComputerColumns)};
    if (folder.IsTrash())
        return {std::begin(TrashColumns), std::end(TrashColumns)};
    if (folder.IsSearchResults())
        return {std::begin(ResultColumns), std::end(ResultColumns)};
    return {std::begin(FileColumns), std::end(FileColumns)};
}

// Only a negative size counts as unknown. Zero is a real size and is still formatted, so an empty
// file shows a size instead of a blank cell.
QString ColumnSizeText(qint64 size) {
    if (size < 0)
        return QString();
    return FormatByteSize(size);
}

// Every field has a fixed width, is zero-padded and uses a 24-hour clock, so a time of five past
// nine in the evening reads 21:05. Any date with a four-digit year gives 16 characters.
QString ColumnDateText(const QDateTime& time) {
    return time.isValid() ? time.toString(QStringLiteral("yyyy-MM-dd HH:mm")) : QString();
}
