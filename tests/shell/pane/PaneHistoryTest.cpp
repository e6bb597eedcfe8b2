// The back and forward lists of a pane, as data: visits, steps, vanished entries, the cap.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <set>
#include <string>

#include "shell/items/Namespace.h"
#include "shell/pane/PaneHistory.h"
#include "support/TempDir.h"

namespace {
// An id with a single name item; the tests tell folders apart only by that payload.
TItemIdList Folder(const char* name) {
    return TItemIdList().Appended(TItemIdList::NameItem(QByteArray(name)));
}
// Reads only the first item, which suits the one-item ids that Folder makes.
QByteArray NameOf(const TItemIdList& id) {
    return TItemIdList::PayloadOf(id.Item(0));
}
// Joins the one-letter names in list order; for example, a back list of c, b, a reads "cba", most
// recent first.
QByteArray Names(const std::deque<TItemIdList>& list) {
    QByteArray out;
    for (const TItemIdList& id : list) out += NameOf(id);
    return out;
}
}  // namespace

// Each case plays a session from folder "a": a small letter visits that folder, '<' steps back,
// '>' steps forward, a capital letter removes that folder; Gone names folders gone from the start.
TEST(PaneHistory, SessionsOfVisitsAndSteps) {
    const struct {
        const char* Steps;
        const char* Gone;
        const char* Current;
        const char* Back;
        const char* Forward;
    } cases[] = {
        {"bcd", "", "d", "cba", ""},
        {"bcd<<", "", "b", "a", "cd"},
        {"bcd<<>", "", "c", "ba", "d"},
        {"bcd<<e", "", "e", "ba", ""},  // a visit forgets the forward list
        {"bcd<", "c", "b", "a", "d"},   // a vanished folder is passed over
        {"bcd<", "cb", "a", "", "d"},
        {"bcd<", "cba", "d", "", ""},    // nothing left to go back to
        {"bcd<<C>", "", "d", "ba", ""},  // the same going forward
        {"bb", "", "b", "a", ""},        // the folder shown again is no step
        {"<>", "", "a", "", ""},
        {"bab<", "", "a", "ba", "b"},
    };
    // Each case starts from an empty history with "a" as the current folder.
    for (const auto& c : cases) {
        TPaneHistory history;
        std::string gone = c.Gone;
        // A folder counts as present unless its letter is in gone; capital letters in Steps add to
        // gone during the session, so a folder can vanish after it was recorded.
        auto exists = [&](const TItemIdList& id) {
            return gone.find(NameOf(id).at(0)) == std::string::npos;
        };
        TItemIdList current = Folder("a");
        for (const char* s = c.Steps; *s; ++s) {
            if (*s >= 'A' && *s <= 'Z') {
                gone += char(*s - 'A' + 'a');
            } else if (*s == '<' || *s == '>') {
                // Peek only looks ahead; when it finds no present folder the step is skipped and
                // nothing changes, so "<>" leaves "a" with both lists empty. Otherwise the commit
                // receives the folder being left and the target becomes current; in "bcd<" with c
                // gone, back passes over c to b and the forward list holds d.
                const auto target =
                    *s == '<' ? history.PeekBack(exists) : history.PeekForward(exists);
                if (!target)
                    continue;
                if (*s == '<')
                    history.CommitBack(current);
                else
                    history.CommitForward(current);
                current = *target;
            } else {
                const TItemIdList next = Folder(std::string(1, *s).c_str());
                // Visited gets the folder left and the folder entered; "bb" shows that entering
                // the folder already shown adds no entry.
                history.Visited(current, next);
                current = next;
            }
        }
        EXPECT_EQ(NameOf(current), QByteArray(c.Current)) << c.Steps << " gone " << c.Gone;
        EXPECT_EQ(Names(history.BackList()), QByteArray(c.Back)) << c.Steps << " gone " << c.Gone;
        EXPECT_EQ(Names(history.ForwardList()), QByteArray(c.Forward))
            << c.Steps << " gone " << c.Gone;
    }
}

TEST(PaneHistory, KeepsAFewDozenFoldersEachWay) {
    TPaneHistory history;
    TItemIdList current = Folder("0");
    // A hundred visits from "0" overflow the cap, and the back list keeps only the newest: "99" at
    // the front and 100 minus Capacity at the far end.
    for (int i = 1; i <= 100; ++i) {
        const TItemIdList next = Folder(QByteArray::number(i).constData());
        history.Visited(current, next);
        current = next;
    }
    ASSERT_EQ(history.BackList().size(), TPaneHistory::Capacity);
    EXPECT_EQ(NameOf(history.BackList().front()), QByteArray("99"));
    EXPECT_EQ(NameOf(history.BackList().back()),
              QByteArray::number(100 - int(TPaneHistory::Capacity)));
    // Stepping back with a null predicate until PeekBack finds nothing moves every entry across,
    // so the forward list ends with Capacity entries and the back list is empty.
    while (auto target = history.PeekBack(nullptr)) {
        history.CommitBack(current);
        current = *target;
    }
    EXPECT_EQ(history.ForwardList().size(), TPaneHistory::Capacity);
    EXPECT_TRUE(history.BackList().empty());
}

TEST(PaneHistory, WhatCountsAsAFolderStillThere) {
    TTempDir dir;
    dir.MakeFolder(QStringLiteral("kept"));
    dir.MakeFile(QStringLiteral("file.txt"));
    dir.MakeFile(QStringLiteral("bundle.zip"), "not read here");
    auto id = [&](const QString& name) {
        return TNamespace::FromParsingName(dir.FilePath(name))->AbsolutePIDL();
    };
    // A sibling of "kept" that was never made on disk.
    const TItemIdList gone =
        id(QStringLiteral("kept")).Parent().Appended(TItemIdList::NameItem("gone"));
    // An entry inside the zip counts as present because the zip exists; the same entry under the
    // missing folder does not.
    const TItemIdList inArchive =
        id(QStringLiteral("bundle.zip"))
            .Appended(TItemIdList::MakeItem(TItemKind::ArchiveEntry, "docs"));
    const TItemIdList inGoneArchive =
        gone.Appended(TItemIdList::MakeItem(TItemKind::ArchiveEntry, "docs"));
    const struct {
        const char* What;
        TItemIdList Id;
        bool Exists;
    } cases[] = {
        {"a folder", id(QStringLiteral("kept")), true},
        {"a folder removed", gone, false},
        {"a plain file", id(QStringLiteral("file.txt")), false},
        {"an archive browsed as a folder", id(QStringLiteral("bundle.zip")), true},
        {"a folder inside an archive", inArchive, true},
        {"inside an archive that is gone", inGoneArchive, false},
        {"the desktop", TItemIdList(), true},
        {"Computer", TItemIdList().Appended(TItemIdList::MakeItem(TItemKind::Computer)), true},
        {"Trash", TItemIdList().Appended(TItemIdList::MakeItem(TItemKind::Trash)), true},
    };
    // Only folder-like places pass: a plain file fails, while the empty id (the desktop), Computer
    // and Trash pass without any file on disk.
    for (const auto& c : cases) EXPECT_EQ(HistoryFolderExists(c.Id), c.Exists) << c.What;
}
