#pragma once
// Sorting listed items without calling a collator per comparison: the name order compares
// precomputed collation keys (mostly as two integers held in the sort records), and every other
// order is an integer major key with the name rank as the tie-break. Sorts of large folders use
// both cores.
#include <cstdint>
#include <vector>

#include "shell/items/ShellTypes.h"

struct TVirtualNode;

// Sorts nodes by collation key, then raw bytes.
void SortByName(std::vector<TVirtualNode*>& nodes);

// What a model sorts by: a column's meaning, independent of its caption.
enum class TSortField : std::uint8_t {
    Name,
    Size,
    Type,
    Modified,
    TotalSize,
    FreeSpace,
    OriginalLocation,
    Deleted
};

struct TSortRule {
    TSortField Field = TSortField::Name;
    TSortDirection Direction = sdAscending;
    TFileSort FileSort = fsFileType;
};

// One node's place in an order: folders first in either direction, then the major key, then the
// name rank. Ranks are unique, so the order is total (and so trivially stable).
struct TSortRecord {
    std::uint64_t Major;
    std::uint32_t Minor;
    TVirtualNode* Node;
    bool operator<(const TSortRecord& o) const {
        return Major != o.Major ? Major < o.Major : Minor < o.Minor;
    }
};

// Per-sort tables of ranks for values that collate as text (type descriptions, extensions,
// original locations); built from the nodes being sorted.
class TSortContext {
public:
    TSortContext(const TSortRule& rule, const std::vector<TVirtualNode*>& nodes);
    TSortRecord Record(const TVirtualNode* node) const;
    const TSortRule& Rule() const { return SortRule; }

private:
    TSortRule SortRule;
    std::vector<std::uint32_t> TypeRanks;                                  // by MIME index
    std::vector<std::uint32_t> ExtensionRanks;                             // by extension id
    std::vector<std::pair<const TVirtualNode*, std::uint32_t>> TextRanks;  // sorted by node
};

// Sorts nodes into the rule's order (ranks must be set).
void SortNodes(std::vector<TVirtualNode*>& nodes, const TSortRule& rule);
// Sorts with two threads when it pays.
void ParallelSortRecords(std::vector<TSortRecord>& records);
