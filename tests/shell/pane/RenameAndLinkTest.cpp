// The parts of rename and execute that need no window: which part of a name a rename
// preselects, and what a desktop entry of type Link points at.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <QFile>

#include "shell/items/Launcher.h"
#include "shell/pane/PaneDelegate.h"
#include "support/TempDir.h"

// The selected length is a count of characters from the start of the name. A file's last extension
// is left out: "report.pdf" gives 6 and "report.final.pdf" gives 12. A name with a .tar second
// extension drops both, so "src.tar.gz" gives 3 and "a.tar.xz" gives 1. A leading dot, a trailing
// dot, no dot, or a folder selects the whole name, and an empty name gives 0.
TEST(RenameSelection, CoversTheNameWithoutItsExtension) {
    struct TCase {
        const char* Name;
        bool Folder;
        int Length;
    };
    // Each case is a name, whether it is a folder, and the expected selection length.
    const TCase cases[] = {
        {"report.pdf", false, 6}, {"report.final.pdf", false, 12}, {".bashrc", false, 7},
        {"noext", false, 5},      {"photos.2024", true, 11},       {"src.tar.gz", false, 3},
        {"a.tar.xz", false, 1},   {"trailing.", false, 8},         {"", false, 0},
    };
    // Streaming the name into the assertion makes a failure report which case broke.
    for (const TCase& c : cases)
        EXPECT_EQ(RenameSelectionLength(QString::fromUtf8(c.Name), c.Folder), c.Length) << c.Name;
}

TEST(DesktopLink, ReadsLocalFolderTargetsOnly) {
    struct TCase {
        const char* Text;
        const char* Target;
    };
    // A target comes only from a [Desktop Entry] group of Type=Link whose URL is a local path or a
    // file: URL. Percent escapes are decoded, so %20 becomes a space. A remote URL, another type,
    // a missing URL, another group or unparseable text all give an empty result.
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

// The item's Open reads a link entry by its raw name: a name that is not UTF-8 is still read.
TEST(DesktopLink, AnEntryWhoseNameIsNotUtf8IsFollowed) {
    TTempDir dir;
    // The folder path is turned into raw bytes so it can be joined with a name that is not UTF-8.
    const QByteArray base = QFile::encodeName(dir.Path());
    const QByteArray target = base + "/target";
    // The link must name an existing folder for the entry to be classified as something to browse.
    ASSERT_EQ(::mkdir(target.constData(), 0700), 0);
    for (const QByteArray& name :
         {QByteArray("plain.desktop"), QByteArray("link\xff\xfe.desktop")}) {
        SCOPED_TRACE(name.toHex().constData());
        const QByteArray path = base + '/' + name;
        // POSIX open() takes the byte path as it is, so the non-UTF-8 bytes of the second name
        // reach the file system unchanged.
        const int fd = ::open(path.constData(), O_CREAT | O_WRONLY | O_CLOEXEC, 0644);
        ASSERT_GE(fd, 0);
        const QByteArray text = "[Desktop Entry]\nType=Link\nURL=" + target + "\n";
        // A short write would leave an entry without its URL line, so the byte count must match
        // the text length.
        ASSERT_EQ(::write(fd, text.constData(), std::size_t(text.size())), text.size());
        ::close(fd);
        // Both names must give a browse target equal to the folder's raw path.
        const TExecuteTarget result = ClassifyExecuteTarget(path);
        EXPECT_EQ(result.Kind, TExecuteTarget::ekBrowse);
        EXPECT_EQ(result.Path, target);
    }
}
