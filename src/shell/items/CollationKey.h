#pragma once
// Natural, locale-aware collation keys for file names: "file2" before "file10", case and accents
// as the user's language orders them. A key is a byte string; comparing two keys with memcmp
// gives the collator's order, so sorting never calls the collator per comparison.
#include <QByteArray>
#include <QByteArrayView>
#include <QString>

struct UCollator;

class TCollationKeyMaker {
public:
    TCollationKeyMaker();
    ~TCollationKeyMaker();
    TCollationKeyMaker(const TCollationKeyMaker&) = delete;
    TCollationKeyMaker& operator=(const TCollationKeyMaker&) = delete;

    // Writes the key of a raw name (decoded as UTF-8, bad bytes as U+FFFD) to out and answers its
    // length; when cap is too small, answers the length needed and writes a prefix.
    int MakeKey(QByteArrayView rawName, char* out, int cap);
    QByteArray Key(QByteArrayView rawName);
    QByteArray Key(const QString& text);

    // The ICU locale the keys follow: the user's, or US English under the C locale, where numeric
    // ordering would otherwise be lost.
    static QByteArray CollationLocale();

private:
    UCollator* Collator = nullptr;
};

// Big-endian first eight bytes of a key (zero-padded), so that integer comparison agrees with
// memcmp on the prefix.
quint64 KeyPrefix(QByteArrayView key);
