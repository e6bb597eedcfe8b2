#pragma once
// The settings file: INI text, UTF-8. Section and key names match without regard to case;
// blanks around a value are dropped when it is read; a key present with an empty value reads as
// empty. Writing replaces a key's line where it stands, appends a new key at the end of its
// section and a new section at the end of the text, and leaves every other line byte for byte as
// it was, comments and unknown keys included.
#include <QByteArray>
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
    struct TLine {
        QByteArray Raw;  // without its "\n"; a "\r" before it stays part of the line
    };
    // Index of the first section header with the name, or -1.
    qsizetype FindSection(const QString& section) const;
    // The end (exclusive) of the section whose header is at index.
    qsizetype SectionEnd(qsizetype header) const;
    QByteArray NewLine(const QString& text) const;

    QList<TLine> Lines;
    bool CrLf = false;
};

// One settings object per load or save: the file is read when the object is made; writes are
// collected and go to disk at once, by UpdateFile or when the object is destroyed, through a
// temporary file beside the old one that is then renamed over it, so the file is never left
// half-written.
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

private:
    QString Path;
    TIniText Text;
    bool Dirty = false;
    // The file exists but could not be read: never overwrite what was not seen.
    bool Unreadable = false;
};
