#pragma once
// The settings file: INI text, UTF-8. Section and key names match without regard to case;
// blanks around a value are dropped when it is read; a key present with an empty value reads as
// empty. Writing replaces a key's line where it stands, appends a new key at the end of its
// section and a new section at the end of the text, and leaves every other line byte for byte as
// it was, comments and unknown keys included. Reading and writing take time in proportion to the
// text's size, however many keys are written.
#include <QByteArray>
#include <QHash>
#include <QList>
#include <QString>
#include <optional>

// The INI text held in memory as its raw lines.
class TIniText {
public:
    TIniText() = default;
    explicit TIniText(const QByteArray& bytes);

    // The value of the first matching key of the first matching section, or nothing.
    std::optional<QString> Value(const QString& section, const QString& key) const;
    void SetValue(const QString& section, const QString& key, const QString& value);
    QByteArray ToBytes() const;

private:
    // A section's lines, its header first (the lines before the first header have none). Keys
    // written that were not there yet are kept apart and placed after the section's last line
    // that is not blank; a later write of one replaces it there.
    struct TSection {
        QList<QByteArray> Lines;  // each without its "\n"; a "\r" before it stays part of it
        QList<QByteArray> Added;
        // Case-folded key name to its first line: an index into Lines, or past them into Added.
        // Made on the section's first lookup, then kept up to date.
        mutable QHash<QString, qsizetype> Keys;
        mutable bool Indexed = false;
    };
    // Finds a key's line by one lookup, the section's lines read once.
    qsizetype FindKey(const TSection& section, const QString& key) const;
    QByteArray NewLine(const QString& text) const;

    QList<TSection> Sections;
    // Case-folded section name to the first section of that name.
    QHash<QString, qsizetype> SectionIndex;
    bool CrLf = false;
};

// One settings object per load or save: the file is read when the object is made; writes are
// collected and go to disk at once, by UpdateFile or when the object is destroyed, through a
// temporary file beside the old one that is then renamed over it, so the file is never left
// half-written. Only a regular file (after following symbolic links) is read or written: it is
// opened without blocking and its type checked, and anything else (a FIFO, a directory, a device)
// reads as absent and is never written.
//
// When the folder refuses new files but the file itself may be written, the file is written in
// place instead (then flushed to disk): the rename is impossible there, the write is not.
class TIniFile {
public:
    explicit TIniFile(const QString& fileName);
    // Writes what is pending; a failure here cannot be reported, call UpdateFile to see it.
    ~TIniFile();
    TIniFile(const TIniFile&) = delete;
    TIniFile& operator=(const TIniFile&) = delete;

    QString FileName() const { return Path; }
    QString ReadString(const QString& section, const QString& key, const QString& def) const;
    void WriteString(const QString& section, const QString& key, const QString& value);
    // Writes the pending changes. Throws EIniFileException "Unable to write to <file>" when the
    // file or its folder refuses them; the file on disk is then as it was.
    void UpdateFile();

    // Copies the file as it is on disk to copyName (replacing an earlier copy), through a temporary
    // file and a rename. No file, or one that is no regular file: nothing to keep, no copy. Throws
    // EIniFileException "Unable to write to <copyName>" when the copy cannot be made.
    static void KeepCopy(const QString& fileName, const QString& copyName);

private:
    QString Path;
    TIniText Text;
    bool Dirty = false;
    // The file exists but could not be read, or is no regular file: never overwrite what was not
    // seen, nor something that is not a settings file.
    bool Unreadable = false;
};
