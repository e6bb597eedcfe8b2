#pragma once
// Looking for a text in a file's content: case-insensitive for ASCII and for UTF-8 text (each
// character compared by its simple case folding, so "STRASSE" does not find "straße" but "ÄRGER"
// finds "ärger"), read in large blocks. A file with a NUL byte in its first block is binary and
// not searched. Bytes that are not valid UTF-8 are compared as they are.
#include <QByteArray>
#include <QString>
#include <atomic>
#include <cstddef>
#include <vector>

enum class TContentAnswer { Found, NotFound, Binary, Unreadable };

// A worker's read buffers, made once per thread and used for every file.
struct TContentBuffers {
    std::vector<char> Raw;
    std::vector<char> Folded;
};

class TContentNeedle {
public:
    // Files are read in blocks of this size; the first one tells binary from text.
    static constexpr std::size_t BlockSize = 256 * 1024;

    TContentNeedle() = default;
    explicit TContentNeedle(const QString& text);

    bool IsEmpty() const { return Folded.isEmpty(); }
    // Reads the open file fd from its start position to its end (size: its length as known, so
    // that the read after the last block is saved; -1: unknown) or until the text turns up.
    // Stops early, answering NotFound, once stop is set.
    TContentAnswer Search(int fd, qint64 size, TContentBuffers& buffers,
                          const std::atomic<bool>& stop) const;

private:
    QByteArray Folded;  // the text, folded as the content is
    bool Ascii = true;  // the text is ASCII: folding the content byte by byte is enough
};

// Folds UTF-8 text (or ASCII only, asciiOnly) into out, which holds at least 2 * n bytes; answers
// the length written.
std::size_t FoldContent(const char* in, std::size_t n, char* out, bool asciiOnly);
