#include <gtest/gtest.h>

#include <sys/stat.h>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include "settings/IniFile.h"
#include "settings/Unprivileged.h"
#include "support/TempDir.h"
#include "toolkit/base/Exceptions.h"

namespace {
QByteArray ReadAll(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

const QByteArray Sample =
    "; written by hand\n"
    "[Main]\n"
    "Left=64\n"
    "  Top =  50  \n"
    "Empty=\n"
    "Unknown=kept\n"
    "\n"
    "[Other]\n"
    "# another comment\n"
    "Left=1\n"
    "[main]\n"
    "Left=999\n";

TEST(IniText, ReadsWithDefaultsCaseAndBlankRules) {
    const TIniText text(Sample);
    EXPECT_EQ(text.Value(QStringLiteral("Main"), QStringLiteral("Left")), QStringLiteral("64"));
    // Names match without regard to case; blanks around the key and the value are dropped.
    EXPECT_EQ(text.Value(QStringLiteral("MAIN"), QStringLiteral("top")), QStringLiteral("50"));
    // Present and empty is empty, not missing.
    EXPECT_EQ(text.Value(QStringLiteral("Main"), QStringLiteral("Empty")), QString());
    EXPECT_TRUE(text.Value(QStringLiteral("Main"), QStringLiteral("Empty")).has_value());
    EXPECT_FALSE(text.Value(QStringLiteral("Main"), QStringLiteral("Right")).has_value());
    EXPECT_FALSE(text.Value(QStringLiteral("LV11"), QStringLiteral("Width")).has_value());
    // The first of two sections with the same name counts.
    EXPECT_EQ(text.Value(QStringLiteral("Other"), QStringLiteral("Left")), QStringLiteral("1"));
    // Comments are no keys.
    EXPECT_FALSE(
        text.Value(QStringLiteral("Other"), QStringLiteral("# another comment")).has_value());
    EXPECT_FALSE(
        TIniText(QByteArray()).Value(QStringLiteral("Main"), QStringLiteral("Left")).has_value());
}

TEST(IniText, WritesInPlaceAppendsAndLeavesOtherLinesAlone) {
    TIniText text(Sample);
    text.SetValue(QStringLiteral("main"), QStringLiteral("TOP"), QStringLiteral("7"));
    text.SetValue(QStringLiteral("Main"), QStringLiteral("Right"), QStringLiteral("1216"));
    text.SetValue(QStringLiteral("LV11"), QStringLiteral("Width"), QStringLiteral("379"));
    text.SetValue(QStringLiteral("LV11"), QStringLiteral("ViewStyle"), QStringLiteral("2"));
    EXPECT_EQ(text.ToBytes(), QByteArray("; written by hand\n"
                                         "[Main]\n"
                                         "Left=64\n"
                                         "TOP=7\n"
                                         "Empty=\n"
                                         "Unknown=kept\n"
                                         "Right=1216\n"
                                         "\n"
                                         "[Other]\n"
                                         "# another comment\n"
                                         "Left=1\n"
                                         "[main]\n"
                                         "Left=999\n"
                                         "[LV11]\n"
                                         "Width=379\n"
                                         "ViewStyle=2\n"));
}

TEST(IniText, WritesOfManyKeysLandAsEachWouldAlone) {
    TIniText text(
        QByteArray("[A]\n"
                   "x=1\n"
                   "x=shadowed\n"
                   "\n"
                   "\n"
                   "[B]\n"
                   "[a]\n"
                   "y=other\n"));
    text.SetValue(QStringLiteral("a"), QStringLiteral("new"), QStringLiteral("1"));
    text.SetValue(QStringLiteral("A"), QStringLiteral("X"), QStringLiteral("2"));
    text.SetValue(QStringLiteral("C"), QStringLiteral("z"), QStringLiteral("3"));
    text.SetValue(QStringLiteral("A"), QStringLiteral("NEW"), QStringLiteral("4"));
    text.SetValue(QStringLiteral("A"), QStringLiteral("later"), QStringLiteral("5"));
    text.SetValue(QStringLiteral("b"), QStringLiteral("first"), QStringLiteral("6"));
    text.SetValue(QStringLiteral("c"), QStringLiteral("w"), QStringLiteral("7"));
    EXPECT_EQ(text.Value(QStringLiteral("A"), QStringLiteral("new")), QStringLiteral("4"));
    EXPECT_EQ(text.Value(QStringLiteral("A"), QStringLiteral("x")), QStringLiteral("2"));
    EXPECT_EQ(text.Value(QStringLiteral("C"), QStringLiteral("W")), QStringLiteral("7"));
    EXPECT_FALSE(text.Value(QStringLiteral("A"), QStringLiteral("y")).has_value());
    EXPECT_EQ(text.ToBytes(), QByteArray("[A]\n"
                                         "X=2\n"
                                         "x=shadowed\n"
                                         "NEW=4\n"
                                         "later=5\n"
                                         "\n"
                                         "\n"
                                         "[B]\n"
                                         "first=6\n"
                                         "[a]\n"
                                         "y=other\n"
                                         "[C]\n"
                                         "z=3\n"
                                         "w=7\n"));
    // Read again, the text says the same.
    const TIniText reread(text.ToBytes());
    for (const char* key : {"x", "new", "later"})
        EXPECT_EQ(reread.Value(QStringLiteral("a"), QString::fromLatin1(key)),
                  text.Value(QStringLiteral("a"), QString::fromLatin1(key)))
            << key;
}

TEST(IniText, KeepsCarriageReturnsUtf8AndLongValues) {
    TIniText crlf(QByteArray("[A]\r\nx=1\r\n"));
    crlf.SetValue(QStringLiteral("A"), QStringLiteral("y"), QStringLiteral("2"));
    EXPECT_EQ(crlf.Value(QStringLiteral("A"), QStringLiteral("x")), QStringLiteral("1"));
    EXPECT_EQ(crlf.ToBytes(), QByteArray("[A]\r\nx=1\r\ny=2\r\n"));

    TIniText text(QByteArray("\xEF\xBB\xBF[S]\nbad=\xFF\xFE\n"));
    const QString caption = QStringLiteral("Größe 大小");
    const QString longValue(100000, u'A');
    text.SetValue(QStringLiteral("S"), QStringLiteral("SortColumn"), caption);
    text.SetValue(QStringLiteral("S"), QStringLiteral("ViewState"), longValue);
    const TIniText reread(text.ToBytes());
    EXPECT_EQ(reread.Value(QStringLiteral("S"), QStringLiteral("SortColumn")), caption);
    EXPECT_EQ(reread.Value(QStringLiteral("S"), QStringLiteral("ViewState")), longValue);
    // A line that is not valid UTF-8 is left byte for byte.
    EXPECT_TRUE(text.ToBytes().startsWith(QByteArray("\xEF\xBB\xBF[S]\nbad=\xFF\xFE\n")));
}

TEST(IniFile, MissingFileGivesDefaultsAndIsNotCreatedByReading) {
    TTempDir dir;
    const QString path = dir.FilePath(QStringLiteral("gridfold.ini"));
    {
        TIniFile ini(path);
        EXPECT_EQ(
            ini.ReadString(QStringLiteral("Main"), QStringLiteral("Layout"), QStringLiteral("4")),
            QStringLiteral("4"));
    }
    EXPECT_FALSE(QFileInfo::exists(path));
}

TEST(IniFile, WritesGoToDiskTogetherOnUpdateOrDestruction) {
    TTempDir dir;
    const QString path = dir.MakeFile(QStringLiteral("gridfold.ini"), Sample);
    {
        TIniFile ini(path);
        ini.WriteString(QStringLiteral("Main"), QStringLiteral("Left"), QStringLiteral("1"));
        EXPECT_EQ(ReadAll(path), Sample);  // nothing written yet
        ini.UpdateFile();
        EXPECT_EQ(TIniText(ReadAll(path)).Value(QStringLiteral("Main"), QStringLiteral("Left")),
                  QStringLiteral("1"));
        ini.WriteString(QStringLiteral("Main"), QStringLiteral("Top"), QStringLiteral("2"));
    }
    const TIniText after(ReadAll(path));
    EXPECT_EQ(after.Value(QStringLiteral("Main"), QStringLiteral("Top")), QStringLiteral("2"));
    EXPECT_EQ(after.Value(QStringLiteral("Main"), QStringLiteral("Unknown")),
              QStringLiteral("kept"));
    // No temporary file is left beside it.
    EXPECT_EQ(QDir(dir.Path()).entryList(QDir::Files | QDir::Hidden),
              QStringList{QStringLiteral("gridfold.ini")});
}

// A file that refuses writing, in a folder that does or does not: the save fails with the file's
// path, and the file keeps what it held.
TEST(IniFile, RefusedWriteFailsAndLeavesTheFileAsItWas) {
    TTempDir dir;
    ASSERT_EQ(::chmod(QFile::encodeName(dir.Path()).constData(), 0777), 0);
    const QString folder = dir.MakeFolder(QStringLiteral("ro"));
    const QString inFolder = dir.MakeFile(QStringLiteral("ro/gridfold.ini"), Sample);
    const QString readOnlyFile = dir.MakeFile(QStringLiteral("file.ini"), Sample);
    ASSERT_EQ(::chmod(QFile::encodeName(inFolder).constData(), 0444), 0);
    ASSERT_EQ(::chmod(QFile::encodeName(folder).constData(), 0555), 0);
    ASSERT_EQ(::chmod(QFile::encodeName(readOnlyFile).constData(), 0444), 0);

    TUnprivileged unprivileged;
    ASSERT_TRUE(unprivileged.Effective());
    for (const QString& path : {inFolder, readOnlyFile}) {
        TIniFile ini(path);
        EXPECT_EQ(ini.ReadString(QStringLiteral("Main"), QStringLiteral("Left"), QString()),
                  QStringLiteral("64"));
        ini.WriteString(QStringLiteral("Main"), QStringLiteral("Left"), QStringLiteral("1"));
        try {
            ini.UpdateFile();
            ADD_FAILURE() << "write accepted: " << path.toStdString();
        } catch (const EIniFileException& e) {
            EXPECT_EQ(e.Message, QStringLiteral("Unable to write to ") + path);
        }
        EXPECT_EQ(ReadAll(path), Sample);
    }
    EXPECT_EQ(QDir(folder).entryList(QDir::Files | QDir::Hidden),
              QStringList{QStringLiteral("gridfold.ini")});
}

// The folder refuses the temporary file and the rename; the file itself may be written, and is
// written where it stands, whole, with nothing left beside it.
TEST(IniFile, AWritableFileInARefusingFolderIsWrittenInPlace) {
    TTempDir dir;
    ASSERT_EQ(::chmod(QFile::encodeName(dir.Path()).constData(), 0777), 0);
    const QString folder = dir.MakeFolder(QStringLiteral("ro"));
    const QString path = dir.MakeFile(QStringLiteral("ro/gridfold.ini"), Sample);
    ASSERT_EQ(::chmod(QFile::encodeName(path).constData(), 0666), 0);
    ASSERT_EQ(::chmod(QFile::encodeName(folder).constData(), 0555), 0);
    {
        TUnprivileged unprivileged;
        ASSERT_TRUE(unprivileged.Effective());
        for (const QString& left : {QStringLiteral("123456789"), QStringLiteral("1")}) {
            TIniFile ini(path);
            ini.WriteString(QStringLiteral("Main"), QStringLiteral("Left"), left);
            ASSERT_NO_THROW(ini.UpdateFile());
            const TIniText after(ReadAll(path));
            EXPECT_EQ(after.Value(QStringLiteral("Main"), QStringLiteral("Left")), left);
            EXPECT_EQ(after.Value(QStringLiteral("Main"), QStringLiteral("Unknown")),
                      QStringLiteral("kept"));
        }
    }
    // The shorter second text left no tail of the first behind.
    QByteArray expected = Sample;
    expected.replace("Left=64", "Left=1");
    EXPECT_EQ(ReadAll(path), expected);
    EXPECT_EQ(QDir(folder).entryList(QDir::Files | QDir::Hidden),
              QStringList{QStringLiteral("gridfold.ini")});
    ASSERT_EQ(::chmod(QFile::encodeName(folder).constData(), 0755), 0);
}

// A FIFO would block open() for ever, a directory or device is no settings file: each reads as
// absent, at once, and is never written.
TEST(IniFile, WhatIsNoRegularFileReadsAsAbsentAndIsNotWritten) {
    TTempDir dir;
    const QByteArray fifo = QFile::encodeName(dir.FilePath(QStringLiteral("fifo.ini")));
    ASSERT_EQ(::mkfifo(fifo.constData(), 0666), 0);
    const QString folder = dir.MakeFolder(QStringLiteral("folder.ini"));
    const QString link = dir.FilePath(QStringLiteral("link.ini"));
    ASSERT_EQ(::symlink(fifo.constData(), QFile::encodeName(link).constData()), 0);
    for (const QString& path :
         {QFile::decodeName(fifo), folder, link, QStringLiteral("/dev/null")}) {
        SCOPED_TRACE(path.toStdString());
        TIniFile ini(path);
        EXPECT_EQ(
            ini.ReadString(QStringLiteral("Main"), QStringLiteral("Layout"), QStringLiteral("4")),
            QStringLiteral("4"));
        ini.WriteString(QStringLiteral("Main"), QStringLiteral("Layout"), QStringLiteral("1"));
        EXPECT_THROW(ini.UpdateFile(), EIniFileException);
    }
    struct stat st;
    ASSERT_EQ(::stat(fifo.constData(), &st), 0);
    EXPECT_TRUE(S_ISFIFO(st.st_mode));
    EXPECT_TRUE(QFileInfo(folder).isDir());
    EXPECT_TRUE(QFileInfo(link).isSymLink());
}

TEST(IniFile, KeepCopyCopiesTheFileAsItIsAndReplacesAnEarlierCopy) {
    TTempDir dir;
    const QString path = dir.MakeFile(QStringLiteral("gridfold.ini"), Sample);
    const QString copy = path + QStringLiteral(".bad");
    dir.MakeFile(QStringLiteral("gridfold.ini.bad"), "older copy");
    TIniFile::KeepCopy(path, copy);
    EXPECT_EQ(ReadAll(copy), Sample);
    // Nothing to keep: no copy is made, an earlier one stays.
    TIniFile::KeepCopy(dir.FilePath(QStringLiteral("missing.ini")), copy);
    EXPECT_EQ(ReadAll(copy), Sample);
    EXPECT_FALSE(QFileInfo::exists(dir.FilePath(QStringLiteral("missing.ini"))));
}
}  // namespace
