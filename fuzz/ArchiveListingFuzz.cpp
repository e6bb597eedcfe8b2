// Feeds arbitrary bytes to the archive listing (every format and filter libarchive reads) and
// checks the tree it builds: every entry reachable from the root exactly once, no unsafe name.
#include "shell/archive/ArchiveListing.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const TArchiveListing listing = ListArchiveMemory(data, size);
    std::size_t reached = 0;
    std::vector<int> stack{0};
    while (!stack.empty()) {
        const TArchiveEntry& entry = listing.Entries[std::size_t(stack.back())];
        stack.pop_back();
        ++reached;
        if (!entry.Children.empty() && entry.Kind != aekFolder)
            std::abort();
        for (int child : entry.Children) {
            const TArchiveEntry& c = listing.Entries[std::size_t(child)];
            if (c.Name.isEmpty() || c.Name == ".." || c.Name.contains('/') ||
                listing.Entries[std::size_t(c.Parent)].Path !=
                    (c.Path.left(c.Path.size() - c.Name.size() - 1)) ||
                listing.Find(c.Path) != child)
                std::abort();
            stack.push_back(child);
        }
    }
    if (reached != listing.Entries.size())
        std::abort();
    return 0;
}
