#include <gtest/gtest.h>

#include <sys/stat.h>
#include <QDir>
#include <QFile>

#include "shell/items/Namespace.h"
#include "shell/items/ShellPaths.h"
#include "support/TempDir.h"
#include "toolkit/base/FileNameCodec.h"

namespace {
TEST(Namespace, PathsRoundTripThroughIdentifiers) {
    TTempDir dir;
    const QByteArray base = QFile::encodeName(dir.Path());
    for (const QByteArray& name :
         {QByteArray("plain"), QByteArray("\xff\xfe raw", 6), QByteArray("new\nline"),
          QByteArray("-dash"), QByteArray(255, 'x')}) {
        auto ns = TNamespace::FromPath(base + '/' + name);
        ASSERT_TRUE(ns);
        EXPECT_EQ(ns->FileSystemPath(), base + '/' + name);
        const TNamespace again(TItemIdList::FromBytes(ns->AbsolutePIDL().ToBytes()));
        EXPECT_EQ(again.FileSystemPath(), base + '/' + name);
        EXPECT_EQ(
            TItemIdList::PayloadOf(again.AbsolutePIDL().Item(again.AbsolutePIDL().Count() - 1)),
            name);
    }
}

// A parsing name is text the path box shows and the user edits; it must lead back to the very
// bytes it came from.
TEST(Namespace, ParsingNamesKeepBytesThatAreNotUtf8) {
    TTempDir dir;
    const QByteArray base = QFile::encodeName(dir.Path());
    for (const QByteArray& name : {QByteArray("bad\xff\xfename"), QByteArray("caf\xe9"),
                                   QByteArray("\xed\xa0\x80surrogate"), QByteArray("ok\xc3\xa9")}) {
        const QByteArray path = base + '/' + name;
        ASSERT_EQ(::mkdir(path.constData(), 0700), 0) << name.toHex().constData();
        auto ns = TNamespace::FromPath(path);
        ASSERT_TRUE(ns);
        const QString text = ns->GetNameForParsing();
        EXPECT_TRUE(DirExistsW(text)) << name.toHex().constData();
        auto back = TNamespace::FromParsingName(text);
        ASSERT_TRUE(back);
        EXPECT_EQ(back->FileSystemPath(), path);
        EXPECT_EQ(back->AbsolutePIDL(), ns->AbsolutePIDL());
        // What the list shows holds no lone surrogate.
        EXPECT_FALSE(HasEscapedBytes(ns->GetNameInFolder())) << name.toHex().constData();
    }
}

TEST(Namespace, ArchiveEntryWithoutItsArchiveNamesNoPath) {
    TItemIdList alone;
    alone.Items = {TItemIdList::MakeItem(TItemKind::ArchiveEntry, "a.txt")};
    EXPECT_TRUE(PathOfPIDL(alone).isEmpty());
    EXPECT_FALSE(ArchiveOfPIDL(alone));
    EXPECT_FALSE(TNamespace(alone).FileSystem());
}

TEST(Namespace, UpGoesRootComputerDesktopThenStops) {
    auto root = TNamespace::FromParsingName(QStringLiteral("/"));
    ASSERT_TRUE(root);
    EXPECT_EQ(root->GetNameForParsing(), QStringLiteral("/"));
    auto computer = root->Parent();
    ASSERT_TRUE(computer);
    EXPECT_TRUE(computer->IsComputer());
    EXPECT_FALSE(computer->FileSystem());
    auto desktop = computer->Parent();
    ASSERT_TRUE(desktop);
    EXPECT_TRUE(desktop->IsDesktop());
    EXPECT_FALSE(desktop->Parent());
}

TEST(Namespace, VirtualFoldersHaveNamesThatAreNoFolders) {
    for (const QString& name : {ComputerParsingName, TrashParsingName}) {
        auto ns = TNamespace::FromParsingName(name);
        ASSERT_TRUE(ns);
        EXPECT_EQ(ns->GetNameForParsing(), name);
        EXPECT_FALSE(DirExistsW(ns->GetNameForParsing()));
        EXPECT_TRUE(ns->Folder());
    }
    EXPECT_EQ(TNamespace::Desktop()->GetNameForParsing(), QFile::decodeName(ShellPaths::Desktop()));
    EXPECT_EQ(TNamespace::FromParsingName(QFile::decodeName(ShellPaths::Desktop()))->AbsolutePIDL(),
              TItemIdList());
}

TEST(Namespace, ParsingNamesNormaliseAndExpandHome) {
    EXPECT_EQ(TNamespace::FromParsingName(QStringLiteral("/usr/./lib/../bin/"))->FileSystemPath(),
              QByteArray("/usr/bin"));
    EXPECT_EQ(TNamespace::FromParsingName(QStringLiteral("~"))->FileSystemPath(),
              ShellPaths::Home());
    EXPECT_FALSE(TNamespace::FromParsingName(QStringLiteral("relative/path")));
    EXPECT_FALSE(TNamespace::FromParsingName(QString()));
}

TEST(Namespace, FlagsComeFromTheDisk) {
    TTempDir dir;
    dir.MakeFolder(QStringLiteral("sub"));
    dir.MakeFile(QStringLiteral(".hidden.txt"), "x");
    QFile::link(dir.FilePath(QStringLiteral("sub")), dir.FilePath(QStringLiteral("link")));
    auto sub = TNamespace::FromParsingName(dir.FilePath(QStringLiteral("sub")));
    auto hidden = TNamespace::FromParsingName(dir.FilePath(QStringLiteral(".hidden.txt")));
    auto link = TNamespace::FromParsingName(dir.FilePath(QStringLiteral("link")));
    EXPECT_TRUE(sub->Folder());
    EXPECT_FALSE(sub->Link());
    EXPECT_FALSE(hidden->Folder());
    EXPECT_TRUE(hidden->Hidden());
    EXPECT_FALSE(hidden->TypeName().isEmpty());
    EXPECT_TRUE(link->Link());
    EXPECT_TRUE(link->Folder());
}

TEST(Namespace, RootFolderKindsMapToLinuxFolders) {
    EXPECT_TRUE(TNamespace::FromRootFolder(rfDesktop)->IsDesktop());
    EXPECT_TRUE(TNamespace::FromRootFolder(rfDrives)->IsComputer());
    EXPECT_TRUE(TNamespace::FromRootFolder(rfBitBucket)->IsTrash());
    EXPECT_EQ(TNamespace::FromRootFolder(rfProfile)->FileSystemPath(), ShellPaths::Home());
    EXPECT_TRUE(TNamespace::FromRootFolder(rfFonts)->IsDesktop());
    EXPECT_TRUE(TNamespace::FromRootFolder(rfControlPanel)->IsDesktop());
    for (int kind = 0; kind < RootFolderCount; ++kind) {
        auto ns = TNamespace::FromRootFolder(TRootFolder(kind));
        ASSERT_TRUE(ns) << kind;
        EXPECT_TRUE(ns->Folder()) << kind;
    }
}

TEST(Namespace, DirExistsW) {
    TTempDir dir;
    const QString file = dir.MakeFile(QStringLiteral("f"));
    EXPECT_TRUE(DirExistsW(dir.Path()));
    EXPECT_FALSE(DirExistsW(file));
    EXPECT_FALSE(DirExistsW(QString()));
    EXPECT_FALSE(DirExistsW(dir.FilePath(QStringLiteral("missing"))));
    EXPECT_TRUE(IsUnicode());
}

TEST(Mounts, MountTableParsingAndVisibility) {
    const QByteArray text =
        "22 1 0:21 / /proc rw,nosuid - proc proc rw\n"
        "25 1 8:1 / / rw,relatime - ext4 /dev/sda1 rw\n"
        "40 25 8:17 / /media/user/USB\\040Stick rw - vfat /dev/sdb1 rw\n"
        "41 25 0:50 / /run/user/1000 rw - tmpfs tmpfs rw\n"
        "42 25 8:2 / /boot rw - ext4 /dev/sda2 rw\n"
        "43 25 0:60 / /mnt/nas rw shared:5 - nfs4 server:/export rw\n"
        "garbage line\n";
    const QList<TMountEntry> mounts = ParseMountInfo(text);
    ASSERT_EQ(mounts.size(), 6);
    EXPECT_EQ(mounts[2].MountPoint, QByteArray("/media/user/USB Stick"));
    EXPECT_EQ(mounts[5].FileSystemType, QByteArray("nfs4"));
    QList<QByteArray> visible;
    for (const TMountEntry& m : mounts)
        if (IsUserVisibleMount(m))
            visible << m.MountPoint;
    EXPECT_EQ(visible, (QList<QByteArray>{"/media/user/USB Stick", "/mnt/nas"}));
}
}  // namespace
