/*
 * Finds a folded text in a file's content, block by block. FoldContent brings text and content to
 * one form: ASCII letters lowered, each valid UTF-8 character replaced by its case folding, and
 * every other byte copied as it is. TContentNeedle folds the text once. Search folds each block
 * into the buffers passed in and keeps the last needle-1 folded bytes, so a match across a block
 * boundary is still found. An incomplete UTF-8 sequence at a block's end is carried over to the
 * next read.
 */
#include "ContentSearch.h"

#include <errno.h>
#include <unicode/uchar.h>
#include <unistd.h>
#include <cstring>

namespace {
inline char FoldAscii(char c) {
    // Unsigned wrap-around tests the range in one step: 'C' gives 2 and becomes 'c', while '@'
    // gives 255 and stays.
    return char(c + ((unsigned char)(c - 'A') < 26 ? 32 : 0));
}

// The number of bytes of a sequence led by c (1 for a byte that leads none).
inline int SequenceLength(unsigned char c) {
    // 0xC0 and 0xC1 only lead overlong forms, and leads above 0xF4 lie beyond U+10FFFF, so these
    // count as 1.
    if (c >= 0xC2 && c <= 0xDF)
        return 2;
    if ((c & 0xF0) == 0xE0)
        return 3;
    if (c >= 0xF0 && c <= 0xF4)
        return 4;
    return 1;
}

// The length of in[0, n) without a sequence cut short at its end, which the next block completes.
std::size_t CompleteLength(const char* in, std::size_t n) {
    const auto* s = reinterpret_cast<const unsigned char*>(in);
    // Example: a block ending in E2 82 has a continuation at back 1 and then the lead E2 at back
    // 2, which wants 3 bytes, so the last 2 bytes are cut. An ASCII last byte keeps n.
    for (std::size_t back = 1; back <= 3 && back <= n; ++back) {
        const unsigned char c = s[n - back];
        if ((c & 0xC0) == 0x80)
            continue;  // a continuation byte: look further back for its lead
        return SequenceLength(c) > int(back) ? n - back : n;
    }
    return n;
}

std::size_t PutUtf8(char32_t cp, char* out) {
    if (cp < 0x80) {
        out[0] = char(cp);
        return 1;
    }
    if (cp < 0x800) {
        out[0] = char(0xC0 | (cp >> 6));
        out[1] = char(0x80 | (cp & 0x3F));
        return 2;
    }
    if (cp < 0x10000) {
        out[0] = char(0xE0 | (cp >> 12));
        out[1] = char(0x80 | ((cp >> 6) & 0x3F));
        out[2] = char(0x80 | (cp & 0x3F));
        return 3;
    }
    out[0] = char(0xF0 | (cp >> 18));
    out[1] = char(0x80 | ((cp >> 12) & 0x3F));
    out[2] = char(0x80 | ((cp >> 6) & 0x3F));
    out[3] = char(0x80 | (cp & 0x3F));
    return 4;
}
}  // namespace

std::size_t FoldContent(const char* in, std::size_t n, char* out, bool asciiOnly) {
    if (asciiOnly) {
        for (std::size_t i = 0; i < n; ++i) out[i] = FoldAscii(in[i]);
        return n;
    }
    const auto* s = reinterpret_cast<const unsigned char*>(in);
    std::size_t o = 0;
    for (std::size_t i = 0; i < n;) {
        const unsigned char c = s[i];
        if (c < 0x80) {
            out[o++] = FoldAscii(char(c));
            ++i;
            continue;
        }
        const int len = SequenceLength(c);
        // A sequence running past n is invalid here. Search avoids that by cutting with
        // CompleteLength first, except at the file's end, where such bytes are copied as they are.
        bool ok = len > 1 && i + std::size_t(len) <= n;
        char32_t cp = len == 2 ? c & 0x1F : len == 3 ? c & 0x0F : c & 0x07;
        for (int k = 1; ok && k < len; ++k) {
            ok = (s[i + k] & 0xC0) == 0x80;
            cp = (cp << 6) | (s[i + k] & 0x3F);
        }
        if (ok) {
            const char32_t min = len == 2 ? 0x80 : len == 3 ? 0x800 : 0x10000;
            ok = cp >= min && cp <= 0x10FFFF && !(cp >= 0xD800 && cp <= 0xDFFF);
        }
        // Only the lead byte is copied and skipped. Its continuation bytes then fail on their own
        // as length 1 and are copied one by one.
        if (!ok) {
            out[o++] = char(c);
            ++i;
            continue;
        }
        // A folded character can take more bytes than the original, which is why out needs room
        // for 2 * n.
        o += PutUtf8(char32_t(u_foldCase(UChar32(cp), U_FOLD_CASE_DEFAULT)), out + o);
        i += std::size_t(len);
    }
    return o;
}

TContentNeedle::TContentNeedle(const QString& text) {
    const QByteArray utf8 = text.toUtf8();
    for (const char c : utf8)
        if ((unsigned char)c >= 0x80)
            Ascii = false;
    // Sized for the worst case, then cut to the length written.
    Folded.resize(utf8.size() * 2);
    Folded.resize(
        qsizetype(FoldContent(utf8.constData(), std::size_t(utf8.size()), Folded.data(), Ascii)));
}

TContentAnswer TContentNeedle::Search(int fd, qint64 size, TContentBuffers& buffers,
                                      const std::atomic<bool>& stop) const {
    const std::size_t needle = std::size_t(Folded.size());
    // Raw: up to three bytes of a sequence carried over, then a block. Folded: the end of the
    // block before (one byte short of the text), then this block folded.
    buffers.Raw.resize(BlockSize + 4);
    // Room for the kept needle-1 bytes plus a folded block of up to BlockSize+3 raw bytes, which
    // can fold to at most twice as many.
    buffers.Folded.resize(needle + 2 * (BlockSize + 4));
    char* raw = buffers.Raw.data();
    char* folded = buffers.Folded.data();
    std::size_t carry = 0;
    std::size_t keep = 0;
    qint64 readSoFar = 0;
    bool first = true;
    for (;;) {
        if (stop.load(std::memory_order_relaxed))
            return TContentAnswer::NotFound;
        const ssize_t n = ::read(fd, raw + carry, BlockSize);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return TContentAnswer::Unreadable;
        }
        if (first && std::memchr(raw, 0, std::size_t(n)))
            return TContentAnswer::Binary;
        first = false;
        readSoFar += n;
        const bool end = n == 0 || (size >= 0 && readSoFar >= size);
        const std::size_t total = carry + std::size_t(n);
        // At the end nothing can complete a cut sequence, and ASCII folding goes byte by byte, so
        // the whole is folded.
        const std::size_t cut = end || Ascii ? total : CompleteLength(raw, total);
        const std::size_t have = keep + FoldContent(raw, cut, folded + keep, Ascii);
        if (have >= needle && ::memmem(folded, have, Folded.constData(), needle))
            return TContentAnswer::Found;
        if (end)
            return TContentAnswer::NotFound;
        // Example: a 5-byte needle keeps 4 bytes. That is enough for a match starting before the
        // boundary, but never a whole earlier match again.
        keep = std::min(have, needle - 1);
        std::memmove(folded, folded + have - keep, keep);
        carry = total - cut;
        std::memmove(raw, raw + cut, carry);
    }
}
