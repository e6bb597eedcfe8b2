// The view-state stream reader: any bytes either load or fail with EReadError; what loads writes
// back a stream that loads to the same views.
#include <cstdlib>

#include "shell/ViewManager.h"
#include "toolkit/Exceptions.h"
#include "toolkit/Streams.h"

namespace {
QByteArray SaveAll(TViewManager& m) {
    TStringStream s;
    m.SaveToStream(s, ViewStreamVersion, false);
    return s.DataString();
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    TViewManager manager;
    TStringStream in(QByteArray(reinterpret_cast<const char*>(data), qsizetype(size)));
    try {
        manager.LoadFromStream(in, ViewStreamVersion, false);
    } catch (const EReadError&) {
        return 0;
    }
    const QByteArray once = SaveAll(manager);
    TViewManager again;
    TStringStream second(once);
    again.LoadFromStream(second, ViewStreamVersion, false);
    if (SaveAll(again) != once || again.ViewCount() != manager.ViewCount()) std::abort();
    return 0;
}
