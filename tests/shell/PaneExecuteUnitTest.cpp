// The parts of rename and execute that need no window: which part of a name a rename
// preselects, and what a desktop entry of type Link points at.
#include <gtest/gtest.h>

#include "shell/PaneDelegate.h"
#include "shell/PaneExecute.h"

// Each case gives the length a rename preselects. A leading dot is no extension (all 7 of
// ".bashrc"), and a folder keeps its dot (all 11 of "photos.2024"). A trailing dot leaves 8 of
// "trailing.", and .tar.gz counts as one extension, so "src.tar.gz" selects 3.
TEST(RenameSelection, CoversTheNameWithoutItsExtension) {
    struct TCase {
        const char* Name;
        bool Folder;
        int Length;
    };
    const TCase cases[] = {
        {"report.pdf", false, 6}, {"report.final.pdf", false, 12}, {".bashrc", false, 7},
        {"noext", false, 5},      {"photos.2024", true, 11},       {"src.tar.gz", false, 3},
        {"a.tar.xz", false, 1},   {"trailing.", false, 8},         {"", false, 0},
    };
    for (const TCase& c : cases)
        EXPECT_EQ(RenameSelectionLength(QString::fromUtf8(c.Name), c.Folder), c.Length) << c.Name;
}

// A target comes only from a [Desktop Entry] group of Type=Link whose URL is a file: URL or a
// plain path. A file: URL is percent-decoded ("%20" becomes a space). Any other scheme, type or
// group, and unreadable or empty text, give an empty array.
TEST(DesktopLink, ReadsLocalFolderTargetsOnly) {
    struct TCase {
        const char* Text;
        const char* Target;
    };
    const TCase cases[] = {
        {"[Desktop Entry]\nType=Link\nURL=file:///srv/data\n", "/srv/data"},
        {"[Desktop Entry]\nType=Link\nURL=/srv/plain\n", "/srv/plain"},
        {"[Desktop Entry]\nType=Link\nURL=file:///srv/with%20space\n", "/srv/with space"},
        {"[Desktop Entry]\nType=Link\nURL=https://example.org/\n", ""},
        {"[Desktop Entry]\nType=Application\nExec=/bin/true\nURL=file:///srv\n", ""},
        {"[Desktop Entry]\nType=Link\n", ""},
        {"[Other]\nType=Link\nURL=file:///srv\n", ""},
        {"not a key file at all \xff\xfe", ""},
        {"", ""},
    };
    for (const TCase& c : cases)
        EXPECT_EQ(DesktopLinkTarget(QByteArray(c.Text)), QByteArray(c.Target)) << c.Text;
}
