#include "IniFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <fcntl.h>
#include <unistd.h>

#include "toolkit/Exceptions.h"

namespace {
const QByteArray Utf8Bom("\xEF\xBB\xBF");

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r'; }

QByteArray TrimBlanks(QByteArray s) {
    qsizetype b = 0, e = s.size();
    while (b < e && IsBlank(s[b])) ++b;
    while (e > b && IsBlank(s[e - 1])) --e;
    return s.mid(b, e - b);
}

bool SameName(const QByteArray& raw, const QString& name) {
    return QString::fromUtf8(raw).compare(name, Qt::CaseInsensitive) == 0;
}

// "[name]" (blanks around it and around the name allowed): the name, else nothing.
std::optional<QByteArray> SectionName(const QByteArray& line) {
    const QByteArray t = TrimBlanks(line);
    if (!t.startsWith('[')) return std::nullopt;
    const qsizetype close = t.indexOf(']');
    if (close < 0) return std::nullopt;
    return TrimBlanks(t.mid(1, close - 1));
}

bool IsComment(const QByteArray& trimmed) {
    return trimmed.startsWith(';') || trimmed.startsWith('#');
}

// "key=value": the key, else nothing.
std::optional<QByteArray> KeyName(const QByteArray& line) {
    const QByteArray t = TrimBlanks(line);
    if (t.isEmpty() || IsComment(t) || t.startsWith('[')) return std::nullopt;
    const qsizetype eq = t.indexOf('=');
    if (eq <= 0) return std::nullopt;
    const QByteArray key = TrimBlanks(t.left(eq));
    if (key.isEmpty()) return std::nullopt;
    return key;
}
}  // namespace

TIniText::TIniText(const QByteArray& bytes) {
    if (bytes.isEmpty()) return;
    const QList<QByteArray> parts = bytes.split('\n');
    for (qsizetype i = 0; i < parts.size(); ++i) {
        // The piece after a final "\n" is no line.
        if (i == parts.size() - 1 && parts[i].isEmpty()) break;
        Lines.append({parts[i]});
    }
    CrLf = !Lines.isEmpty() && Lines.first().Raw.endsWith('\r');
}

qsizetype TIniText::FindSection(const QString& section) const {
    for (qsizetype i = 0; i < Lines.size(); ++i) {
        QByteArray raw = Lines[i].Raw;
        if (i == 0 && raw.startsWith(Utf8Bom)) raw.remove(0, Utf8Bom.size());
        if (const auto name = SectionName(raw); name && SameName(*name, section)) return i;
    }
    return -1;
}

qsizetype TIniText::SectionEnd(qsizetype header) const {
    qsizetype i = header + 1;
    while (i < Lines.size() && !SectionName(Lines[i].Raw)) ++i;
    return i;
}

std::optional<QString> TIniText::Value(const QString& section, const QString& key) const {
    const qsizetype header = FindSection(section);
    if (header < 0) return std::nullopt;
    const qsizetype end = SectionEnd(header);
    for (qsizetype i = header + 1; i < end; ++i) {
        const auto name = KeyName(Lines[i].Raw);
        if (!name || !SameName(*name, key)) continue;
        const QByteArray& raw = Lines[i].Raw;
        return QString::fromUtf8(TrimBlanks(raw.mid(raw.indexOf('=') + 1)));
    }
    return std::nullopt;
}

QByteArray TIniText::NewLine(const QString& text) const {
    QByteArray raw = text.toUtf8();
    if (CrLf) raw.append('\r');
    return raw;
}

void TIniText::SetValue(const QString& section, const QString& key, const QString& value) {
    const TLine line{NewLine(key + u'=' + value)};
    const qsizetype header = FindSection(section);
    if (header < 0) {
        Lines.append({NewLine(u'[' + section + u']')});
        Lines.append(line);
        return;
    }
    const qsizetype end = SectionEnd(header);
    for (qsizetype i = header + 1; i < end; ++i) {
        const auto name = KeyName(Lines[i].Raw);
        if (name && SameName(*name, key)) {
            Lines[i] = line;
            return;
        }
    }
    // After the section's last line that is not blank, so blank lines before the next
    // section stay between the sections.
    qsizetype at = end;
    while (at > header + 1 && TrimBlanks(Lines[at - 1].Raw).isEmpty()) --at;
    Lines.insert(at, line);
}

QByteArray TIniText::ToBytes() const {
    QByteArray out;
    for (const TLine& line : Lines) {
        out += line.Raw;
        out += '\n';
    }
    return out;
}

TIniFile::TIniFile(const QString& fileName) : Path(fileName) {
    QFile file(Path);
    if (!file.exists()) return;
    if (!file.open(QIODevice::ReadOnly)) {
        Unreadable = true;
        return;
    }
    Text = TIniText(file.readAll());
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
    if (!Dirty) return;
    // One attempt per batch of writes: the destructor does not try again after a failure.
    Dirty = false;
    const auto fail = [this] {
        throw EIniFileException(QStringLiteral("Unable to write to %1").arg(Path));
    };
    if (Unreadable) fail();
    const QByteArray encoded = QFile::encodeName(Path);
    // A settings file made read-only is refused, though a rename could replace it.
    if (QFileInfo::exists(Path) && ::faccessat(AT_FDCWD, encoded.constData(), W_OK, AT_EACCESS) != 0)
        fail();
    if (!QDir().mkpath(QFileInfo(Path).absolutePath())) fail();
    QSaveFile file(Path);
    file.setDirectWriteFallback(false);
    if (!file.open(QIODevice::WriteOnly)) fail();
    const QByteArray bytes = Text.ToBytes();
    if (file.write(bytes) != bytes.size() || !file.commit()) fail();
}
