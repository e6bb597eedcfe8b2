/*
 * Lists a remote folder through ListRemoteFolder and turns each batch of its entries into nodes:
 * flags, size and time come from the entry, type and extension come from the name, and the name
 * with its collation key is copied into the request's arena. Each batch is posted as a non-final
 * result as it arrives, and a final result follows on both paths, carrying ENOENT for an
 * unparseable URI or the listing's error text.
 */
#include "shell/listing/RemoteFolderRead.h"

#include <sys/stat.h>

#include <cstring>

#include "shell/items/CollationKey.h"
#include "shell/items/MimeTable.h"
#include "shell/remote/RemoteFiles.h"

void ReadRemoteFolder(const TReadRequest& request, const std::atomic<bool>& stop,
                      const std::function<void(TReadResult)>& post) {
    TReadResult final;
    final.Final = true;
    const std::optional<TRemoteUri> place = ParseRemoteUri(request.Directory);
    // A URI that does not parse ends the read at once: only the final result is posted, with
    // ENOENT and no items.
    if (!place) {
        final.Error = ENOENT;
        post(std::move(final));
        return;
    }
    TCollationKeyMaker keys;
    TMimeTyper typer;
    // One cursor and one key buffer serve every batch, so arena allocations continue across
    // batches.
    TNameArena::TCursor cursor;
    char keyBuffer[4096];
    const TRemoteError error = ListRemoteFolder(
        *place,
        [&](std::vector<TRemoteEntry>& entries) {
            TReadResult result;
            result.Batch.Nodes.reserve(entries.size());
            for (const TRemoteEntry& entry : entries) {
                // Names longer than 0xFFFF bytes are skipped because NameLength holds only 16
                // bits.
                if (entry.Name.size() > 0xFFFF)
                    continue;
                TVirtualNode node;
                node.Mode = entry.Mode;
                node.Size = entry.Folder ? 0 : entry.Size;
                node.MTime = entry.MTimeNs;
                if (entry.Folder)
                    node.Flags |= TVirtualNode::nfFolder;
                if (entry.Link)
                    node.Flags |= TVirtualNode::nfLink;
                if (entry.Hidden)
                    node.Flags |= TVirtualNode::nfHidden;
                // The type is chosen by name as if the item were a folder or a regular file, with
                // the entry's permission bits kept.
                const mode_t target = entry.Folder ? S_IFDIR : (entry.Mode & ~S_IFMT) | S_IFREG;
                node.Mime = typer.TypeOf(entry.Name, target, true, false);
                node.Extension = entry.Folder ? 0 : typer.ExtensionOf(entry.Name);
                // The key length used is at most the 4096-byte buffer, which also keeps it within
                // KeyLength's 16 bits.
                const int keyLength =
                    qMin(keys.MakeKey(entry.Name, keyBuffer, int(sizeof keyBuffer)),
                         int(sizeof keyBuffer));
                // Name and key are stored back to back in one arena block: the name first, then
                // the key at offset NameLength.
                char* data = request.Arena->Allocate(cursor, int(entry.Name.size()) + keyLength);
                std::memcpy(data, entry.Name.constData(), std::size_t(entry.Name.size()));
                std::memcpy(data + entry.Name.size(), keyBuffer, std::size_t(keyLength));
                node.NameData = data;
                node.NameLength = quint16(entry.Name.size());
                node.KeyLength = quint16(keyLength);
                result.Batch.Nodes.push_back(node);
            }
            post(std::move(result));
        },
        &stop);
    // A failed or stopped listing still posts the items already sent; a fixed message stands in
    // when the error carries no text.
    if (error)
        final.ErrorText =
            error.Text.isEmpty() ? QStringLiteral("The place did not answer") : error.Text;
    post(std::move(final));
}
