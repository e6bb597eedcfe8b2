#include "IniFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <cerrno>
#include <cstdlib>

#include "toolkit/base/Exceptions.h"

namespace {
const QByteArray Utf8Bom("\xEF\xBB\xBF");

bool IsBlank(char c) {
    return c == ' ' || c == '\t' || c == '\r';
}

QByteArray TrimBlanks(QByteArray s) {
    qsizetype b = 0, e = s.size();
    while (b < e && IsBlank(s[b])) ++b;
    while (e > b && IsBlank(s[e - 1])) --e;
    return s.mid(b, e - b);
}

// "[name]" (blanks around it and around the name allowed): the name, else nothing.
std::optional<QByteArray> SectionName(const QByteArray& line) {
    qsizetype first = 0;
    while (first < line.size() && IsBlank(line[first])) ++first;
    if (first == line.size() || line[first] != '[')
        return std::nullopt;  // most lines: no copy made
    const QByteArray t = TrimBlanks(line);
    if (!t.startsWith('['))
        return std::nullopt;
    const qsizetype close = t.indexOf(']');
    if (close < 0)
        return std::nullopt;
    return TrimBlanks(t.mid(1, close - 1));
}

bool IsComment(const QByteArray& trimmed) {
    return trimmed.startsWith(';') || trimmed.startsWith('#');
}

// "key=value": the key, else nothing.
std::optional<QByteArray> KeyName(const QByteArray& line) {
    const QByteArray t = TrimBlanks(line);
    if (t.isEmpty() || IsComment(t) || t.startsWith('['))
        return std::nullopt;
    const qsizetype eq = t.indexOf('=');
    if (eq <= 0)
        return std::nullopt;
    const QByteArray key = TrimBlanks(t.left(eq));
    if (key.isEmpty())
        return std::nullopt;
    return key;
}

enum class TFileState { Absent, Read, Unreadable };

// Reads a regular file without ever blocking in open(): a FIFO would wait there for a writer.
// The type is checked on the open descriptor, after symbolic links were followed.
TFileState ReadRegularFile(const QByteArray& path, QByteArray& bytes) {
    const int fd = ::open(path.constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0)
        return errno == ENOENT || errno == ENOTDIR ? TFileState::Absent : TFileState::Unreadable;
    struct stat st;
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return TFileState::Unreadable;
    }
    QByteArray data;
    char buffer[64 * 1024];
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            ::close(fd);
            return TFileState::Unreadable;
        }
        if (n == 0)
            break;
        data.append(buffer, n);
    }
    ::close(fd);
    bytes = data;
    return TFileState::Read;
}

bool Writable(const QByteArray& path, int mode) {
    return ::faccessat(AT_FDCWD, path.constData(), mode, AT_EACCESS) == 0;
}

QByteArray FolderOf(const QByteArray& path) {
    const qsizetype slash = path.lastIndexOf('/');
    if (slash < 0)
        return QByteArray(".");
    return slash == 0 ? QByteArray("/") : path.left(slash);
}

// Writes the whole file where it stands: its bytes from the start, then cut to their length and
// synced. Only a regular file is written.
bool WriteInPlace(const QByteArray& path, const QByteArray& bytes) {
    const int fd = ::open(path.constData(), O_WRONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0)
        return false;
    struct stat st;
    bool ok = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
    for (qsizetype done = 0; ok && done < bytes.size();) {
        const ssize_t n =
            ::pwrite(fd, bytes.constData() + done, std::size_t(bytes.size() - done), done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            ok = false;
        else
            done += n;
    }
    ok = ok && ::ftruncate(fd, bytes.size()) == 0 && ::fsync(fd) == 0;
    return ::close(fd) == 0 && ok;
}

bool WriteAtomically(const QString& path, const QByteArray& bytes) {
    QSaveFile file(path);
    file.setDirectWriteFallback(false);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    return file.write(bytes) == bytes.size() && file.commit();
}
}  // namespace

TIniText::TIniText(const QByteArray& bytes) {
    Sections.append(TSection());
    if (bytes.isEmpty())
        return;
    qsizetype start = 0;
    while (start < bytes.size()) {
        qsizetype end = bytes.indexOf('\n', start);
        if (end < 0)
            end = bytes.size();  // the last line has no "\n"
        QByteArray line = bytes.mid(start, end - start);
        start = end + 1;
        const bool first = Sections.size() == 1 && Sections[0].Lines.isEmpty();
        const QByteArray& header =
            first && line.startsWith(Utf8Bom) ? line.mid(Utf8Bom.size()) : line;
        if (const auto name = SectionName(header)) {
            // The first of two sections of one name counts.
            const QString folded = QString::fromUtf8(*name).toCaseFolded();
            if (!SectionIndex.contains(folded))
                SectionIndex.insert(folded, Sections.size());
            Sections.append(TSection());
        }
        Sections.last().Lines.append(std::move(line));
    }
    const QByteArray& firstLine =
        Sections[0].Lines.isEmpty() ? Sections[1].Lines.first() : Sections[0].Lines.first();
    CrLf = firstLine.endsWith('\r');
}

qsizetype TIniText::FindKey(const TSection& section, const QString& key) const {
    if (!section.Indexed) {
        section.Indexed = true;
        // The header is no key; the first of two keys of one name counts.
        const auto index = [&section](const QByteArray& line, qsizetype i) {
            if (const auto name = KeyName(line)) {
                const QString folded = QString::fromUtf8(*name).toCaseFolded();
                if (!section.Keys.contains(folded))
                    section.Keys.insert(folded, i);
            }
        };
        for (qsizetype i = 1; i < section.Lines.size(); ++i) index(section.Lines[i], i);
        for (qsizetype i = 0; i < section.Added.size(); ++i)
            index(section.Added[i], section.Lines.size() + i);
    }
    return section.Keys.value(key.toCaseFolded(), -1);
}

std::optional<QString> TIniText::Value(const QString& section, const QString& key) const {
    const qsizetype s = SectionIndex.value(section.toCaseFolded(), -1);
    if (s < 0)
        return std::nullopt;
    const TSection& found = Sections[s];
    const qsizetype i = FindKey(found, key);
    if (i < 0)
        return std::nullopt;
    const QByteArray& raw =
        i < found.Lines.size() ? found.Lines[i] : found.Added[i - found.Lines.size()];
    return QString::fromUtf8(TrimBlanks(raw.mid(raw.indexOf('=') + 1)));
}

QByteArray TIniText::NewLine(const QString& text) const {
    QByteArray raw = text.toUtf8();
    if (CrLf)
        raw.append('\r');
    return raw;
}

void TIniText::SetValue(const QString& section, const QString& key, const QString& value) {
    QByteArray line = NewLine(key + u'=' + value);
    const QString folded = section.toCaseFolded();
    qsizetype s = SectionIndex.value(folded, -1);
    if (s < 0) {
        s = Sections.size();
        TSection added;
        added.Lines.append(NewLine(u'[' + section + u']'));
        Sections.append(added);
        SectionIndex.insert(folded, s);
    }
    TSection& into = Sections[s];
    const qsizetype i = FindKey(into, key);
    if (i >= 0 && i < into.Lines.size()) {
        into.Lines[i] = std::move(line);
    } else if (i >= 0) {
        into.Added[i - into.Lines.size()] = std::move(line);
    } else {
        into.Added.append(std::move(line));
        // A name that reads as no key ("" or one with "=") is written but found by no lookup,
        // as it would be when the text is read again.
        if (const auto name = KeyName(into.Added.last()))
            into.Keys.insert(QString::fromUtf8(*name).toCaseFolded(),
                             into.Lines.size() + into.Added.size() - 1);
    }
}

QByteArray TIniText::ToBytes() const {
    qsizetype size = 0;
    for (const TSection& section : Sections) {
        for (const QByteArray& line : section.Lines) size += line.size() + 1;
        for (const QByteArray& line : section.Added) size += line.size() + 1;
    }
    QByteArray out;
    out.reserve(size);
    for (const TSection& section : Sections) {
        // New keys go after the section's last line that is not blank, so blank lines before
        // the next section stay between the sections.
        qsizetype at = section.Lines.size();
        if (!section.Added.isEmpty())
            while (at > 1 && TrimBlanks(section.Lines[at - 1]).isEmpty()) --at;
        for (qsizetype i = 0; i < section.Lines.size(); ++i) {
            if (i == at)
                for (const QByteArray& line : section.Added) out.append(line).append('\n');
            out.append(section.Lines[i]).append('\n');
        }
        if (at == section.Lines.size())
            for (const QByteArray& line : section.Added) out.append(line).append('\n');
    }
    return out;
}

TIniFile::TIniFile(const QString& fileName) : Path(fileName) {
    QByteArray bytes;
    switch (ReadRegularFile(QFile::encodeName(Path), bytes)) {
        case TFileState::Absent:
            break;
        case TFileState::Read:
            Text = TIniText(bytes);
            break;
        case TFileState::Unreadable:
            Unreadable = true;
            break;
    }
}

TIniFile::~TIniFile() {
    try {
        UpdateFile();
    } catch (...) {
    }
}

QString TIniFile::ReadString(const QString& section, const QString& key, const QString& def) const {
    return Text.Value(section, key).value_or(def);
}

void TIniFile::WriteString(const QString& section, const QString& key, const QString& value) {
    Text.SetValue(section, key, value);
    Dirty = true;
}

void TIniFile::UpdateFile() {
    if (!Dirty)
        return;
    // One attempt per batch of writes: the destructor does not try again after a failure.
    Dirty = false;
    const auto fail = [this] {
        throw EIniFileException(QStringLiteral("Unable to write to %1").arg(Path));
    };
    if (Unreadable)
        fail();
    const QByteArray encoded = QFile::encodeName(Path);
    struct stat st;
    const bool exists = ::stat(encoded.constData(), &st) == 0;
    // Something else may have taken the name since the file was read.
    if (exists && !S_ISREG(st.st_mode))
        fail();
    // A settings file made read-only is refused, though a rename could replace it.
    if (exists && !Writable(encoded, W_OK))
        fail();
    const QByteArray bytes = Text.ToBytes();
    if (exists) {
        // The rename goes to the folder of the file itself, a symbolic link followed.
        char* real = ::realpath(encoded.constData(), nullptr);
        const QByteArray target = real ? QByteArray(real) : encoded;
        std::free(real);
        if (!Writable(FolderOf(target), W_OK | X_OK)) {
            if (!WriteInPlace(target, bytes))
                fail();
            return;
        }
    }
    if (!QDir().mkpath(QFileInfo(Path).absolutePath()))
        fail();
    if (!WriteAtomically(Path, bytes))
        fail();
}

void TIniFile::KeepCopy(const QString& fileName, const QString& copyName) {
    QByteArray bytes;
    if (ReadRegularFile(QFile::encodeName(fileName), bytes) != TFileState::Read)
        return;
    if (!WriteAtomically(copyName, bytes))
        throw EIniFileException(QStringLiteral("Unable to write to %1").arg(copyName));
}
