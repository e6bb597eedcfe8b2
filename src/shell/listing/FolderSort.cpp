/*
 * Orders listed nodes by building one small integer record per node and sorting the records, so no
 * comparison calls the collator. SortByName packs the first 16 key bytes past the prefix all keys
 * share into two integers. SortNodes builds a TSortContext that ranks text-valued columns once,
 * asks it for one TSortRecord per node and sorts those. Both hand their vectors to TwoThreadSort,
 * which splits large inputs between two threads and merges the halves, and both write the sorted
 * node pointers back in place.
 */
#include "FolderSort.h"

#include <QString>
#include <algorithm>
#include <cstring>
#include <thread>

#include "shell/items/CollationKey.h"
#include "shell/items/MimeTable.h"
#include "shell/listing/FolderReader.h"
#include "toolkit/base/WorkerPriority.h"

namespace {
// Below this many items one thread sorts faster than two can start.
constexpr std::size_t ParallelSortMinimum = 20000;

// Each half is sorted on its own thread, one of them at lowered priority, so less runs on two
// threads at once and must only read shared state.
template <typename T, typename Less>
void TwoThreadSort(std::vector<T>& v, Less less) {
    if (v.size() < ParallelSortMinimum) {
        std::sort(v.begin(), v.end(), less);
        return;
    }
    // For 30000 items mid is begin + 15000: the helper sorts [0, 15000) and this thread sorts
    // [15000, 30000).
    const auto mid = v.begin() + std::ptrdiff_t(v.size() / 2);
    // A fork-join helper inside a job that already runs through StartWork: it ends before this
    // function returns, so the job's exit ticket and stop flag cover it.
    std::thread helper([&] {
        LowerCurrentThreadPriority();
        std::sort(v.begin(), mid, less);
    });
    std::sort(mid, v.end(), less);
    helper.join();
    // std::merge needs a separate output, so the merged order is built beside v and swapped in,
    // holding two copies of the records at peak.
    std::vector<T> merged;
    merged.reserve(v.size());
    std::merge(v.begin(), mid, mid, v.end(), std::back_inserter(merged), less);
    v.swap(merged);
}

// A and B hold the key bytes common..common+7 and common+8..common+15 as big-endian integers, so
// comparing them as numbers compares those bytes in order.
struct TNameRecord {
    std::uint64_t A;
    std::uint64_t B;
    TVirtualNode* Node;
};

// Bytes past available read as zero, and an available of zero or less gives 0 without reading p;
// the bytes "ab" with available 2 give 0x6162000000000000.
std::uint64_t LoadBigEndian(const char* p, int available) {
    std::uint64_t v = 0;
    for (int i = 0; i < 8; ++i) v = (v << 8) | (i < available ? std::uint8_t(p[i]) : 0);
    return v;
}

std::uint32_t Flip(std::uint32_t v, bool descending) {
    return descending ? ~v : v;
}
// Descending values are complemented within the low 63 bits only, so bit 63 stays free for the
// folders-first flag that Record sets.
std::uint64_t Flip63(std::uint64_t v, bool descending) {
    return descending ? (~v & 0x7FFFFFFFFFFFFFFFull) : v;
}
// Flipping the sign bit maps signed order onto unsigned order, and the shift fits it into 63 bits:
// -1 becomes 0x3FFFFFFFFFFFFFFF and 0 becomes 0x4000000000000000. Values that differ only in the
// lowest bit become equal and fall to the name rank.
std::uint64_t Signed63(qint64 v) {
    return (std::uint64_t(v) ^ 0x8000000000000000ull) >> 1;
}
}  // namespace

void SortByName(std::vector<TVirtualNode*>& nodes) {
    if (nodes.empty())
        return;
    // Names in one folder often share a long start ("IMG_2024..."); comparing only past the
    // common start keeps most comparisons inside the records.
    const QByteArrayView first = nodes.front()->Key();
    // common shrinks to the prefix that every key shares with the first one; it never exceeds any
    // key's length, so rest below is never negative.
    qsizetype common = first.size();
    for (const TVirtualNode* n : nodes) {
        const QByteArrayView k = n->Key();
        qsizetype i = 0;
        const qsizetype limit = std::min(common, k.size());
        while (i < limit && first[i] == k[i]) ++i;
        common = i;
        if (common == 0)
            break;
    }
    std::vector<TNameRecord> records;
    records.reserve(nodes.size());
    for (TVirtualNode* n : nodes) {
        const QByteArrayView k = n->Key();
        // rest - 8 is negative when a key ends within 8 bytes past common, which makes B zero.
        const int rest = int(k.size() - common);
        records.push_back({LoadBigEndian(k.data() + common, rest),
                           LoadBigEndian(k.data() + common + 8, rest - 8), n});
    }
    // Keys equal in their first 16 bytes past common are compared byte by byte from there on; a
    // key that is a prefix of another sorts first, and equal keys fall back to the raw name bytes.
    TwoThreadSort(records, [common](const TNameRecord& x, const TNameRecord& y) {
        if (x.A != y.A)
            return x.A < y.A;
        if (x.B != y.B)
            return x.B < y.B;
        const QByteArrayView kx = x.Node->Key(), ky = y.Node->Key();
        // from is clamped to the shorter key, so for keys shorter than common + 16 the memcmp
        // covers zero bytes and length decides.
        const qsizetype from = std::min<qsizetype>(common + 16, std::min(kx.size(), ky.size()));
        const int c = std::memcmp(kx.data() + from, ky.data() + from,
                                  size_t(std::min(kx.size(), ky.size()) - from));
        if (c != 0)
            return c < 0;
        if (kx.size() != ky.size())
            return kx.size() < ky.size();
        return x.Node->NameView() < y.Node->NameView();
    });
    for (std::size_t i = 0; i < records.size(); ++i) nodes[i] = records[i].Node;
}

TSortContext::TSortContext(const TSortRule& rule, const std::vector<TVirtualNode*>& nodes)
    : SortRule(rule) {
    // Ranks are dense: texts with equal collation keys share a rank and each new key adds one, so
    // the locations "/b", "/a", "/b" get ranks 1, 0, 1.
    auto rankTexts = [](std::vector<std::pair<QString, std::uint32_t>> texts) {
        // texts: (text, id) -> rank per id, by the collator's order of the text.
        TCollationKeyMaker keys;
        std::vector<std::pair<QByteArray, std::uint32_t>> keyed;
        keyed.reserve(texts.size());
        for (auto& [text, id] : texts) keyed.emplace_back(keys.Key(text), id);
        std::sort(keyed.begin(), keyed.end());
        std::vector<std::pair<std::uint32_t, std::uint32_t>> out;  // (id, rank)
        std::uint32_t rank = 0;
        for (std::size_t i = 0; i < keyed.size(); ++i) {
            if (i > 0 && keyed[i].first != keyed[i - 1].first)
                ++rank;
            out.emplace_back(keyed[i].second, rank);
        }
        return out;
    };
    // Each MIME index is ranked once, by its description; TypeRanks is indexed by MIME index and
    // holds zero for indexes no node uses.
    if (rule.Field == TSortField::Type && rule.FileSort == fsFileType) {
        std::vector<bool> seen;
        std::vector<std::pair<QString, std::uint32_t>> texts;
        for (const TVirtualNode* n : nodes) {
            if (n->Mime >= seen.size())
                seen.resize(n->Mime + 1);
            if (seen[n->Mime])
                continue;
            seen[n->Mime] = true;
            texts.emplace_back(MimeTable::Info(n->Mime).Comment, n->Mime);
        }
        TypeRanks.assign(seen.size(), 0);
        for (auto [id, rank] : rankTexts(std::move(texts))) TypeRanks[id] = rank;
    } else if (rule.Field == TSortField::Type) {
        std::vector<bool> seen;
        std::vector<std::pair<QString, std::uint32_t>> texts;
        for (const TVirtualNode* n : nodes) {
            if (n->Extension >= seen.size())
                seen.resize(n->Extension + 1);
            if (seen[n->Extension])
                continue;
            seen[n->Extension] = true;
            texts.emplace_back(QString::fromUtf8(MimeTable::Extension(n->Extension)), n->Extension);
        }
        ExtensionRanks.assign(seen.size(), 0);
        for (auto [id, rank] : rankTexts(std::move(texts))) ExtensionRanks[id] = rank;
    } else if (rule.Field == TSortField::OriginalLocation) {
        std::vector<std::pair<QString, std::uint32_t>> texts;
        // Nodes without extra data rank as an empty location; the ids are positions in nodes,
        // turned into node pointers below.
        for (std::size_t i = 0; i < nodes.size(); ++i)
            texts.emplace_back(nodes[i]->Extra ? nodes[i]->Extra->OriginalLocation : QString(),
                               std::uint32_t(i));
        for (auto [i, rank] : rankTexts(std::move(texts))) TextRanks.emplace_back(nodes[i], rank);
        // Sorted by node pointer so that Record can find a node's rank with a binary search.
        std::sort(TextRanks.begin(), TextRanks.end());
    }
}

TSortRecord TSortContext::Record(const TVirtualNode* node) const {
    const bool desc = SortRule.Direction == sdDescending;
    // Non-folders get bit 63, which no Flip63 result touches, so folders precede files in both
    // directions.
    const std::uint64_t files = node->IsFolder() ? 0 : (1ull << 63);
    std::uint64_t major = 0;
    switch (SortRule.Field) {
        // With the name order Major stays zero apart from the folder bit, so Minor, the name rank,
        // decides alone.
        case TSortField::Name:
            break;
        case TSortField::Size:
            // Negative sizes count as 0.
            major = Flip63(std::uint64_t(std::max<qint64>(node->Size, 0)), desc);
            break;
        case TSortField::Modified:
            major = Flip63(Signed63(node->MTime), desc);
            break;
        case TSortField::Type:
            // A MIME index or extension outside the table ranks after every ranked one.
            if (SortRule.FileSort == fsFileType)
                major = Flip63(
                    node->Mime < TypeRanks.size() ? TypeRanks[node->Mime] : TypeRanks.size(), desc);
            else
                major =
                    Flip63(node->Extension < ExtensionRanks.size() ? ExtensionRanks[node->Extension]
                                                                   : ExtensionRanks.size(),
                           desc);
            break;
        case TSortField::TotalSize:
            // Nodes without extra data count as -1, before any total of zero or more; descending
            // puts them last.
            major = Flip63(Signed63(node->Extra ? node->Extra->TotalSize : -1), desc);
            break;
        case TSortField::FreeSpace:
            major = Flip63(Signed63(node->Extra ? node->Extra->FreeSpace : -1), desc);
            break;
        case TSortField::Deleted:
            major = Flip63(Signed63(node->Extra && node->Extra->Deleted.isValid()
                                        ? node->Extra->Deleted.toMSecsSinceEpoch()
                                        : 0),
                           desc);
            break;
        case TSortField::OriginalLocation: {
            auto it = std::lower_bound(TextRanks.begin(), TextRanks.end(),
                                       std::make_pair(node, std::uint32_t(0)));
            // A node that is absent from TextRanks takes rank 0.
            const std::uint32_t rank = it != TextRanks.end() && it->first == node ? it->second : 0;
            major = Flip63(rank, desc);
            break;
        }
    }
    // Ties keep the name order whichever way the column runs; only the name column reverses it.
    const bool reverseNames = desc && SortRule.Field == TSortField::Name;
    return {files | major, Flip(node->Rank, reverseNames), const_cast<TVirtualNode*>(node)};
}

void ParallelSortRecords(std::vector<TSortRecord>& records) {
    TwoThreadSort(records, [](const TSortRecord& a, const TSortRecord& b) { return a < b; });
}

void SortNodes(std::vector<TVirtualNode*>& nodes, const TSortRule& rule) {
    // Record reads the context's rank tables, so the context must outlive the loop that builds the
    // records.
    const TSortContext context(rule, nodes);
    std::vector<TSortRecord> records;
    records.reserve(nodes.size());
    for (const TVirtualNode* n : nodes) records.push_back(context.Record(n));
    ParallelSortRecords(records);
    for (std::size_t i = 0; i < records.size(); ++i) nodes[i] = records[i].Node;
}
