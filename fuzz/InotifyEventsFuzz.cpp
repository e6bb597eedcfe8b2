// The watching thread's reading of an inotify buffer: whatever the bytes, the records found
// lie inside the buffer and their names carry no NUL.
#include <sys/inotify.h>

#include <cstddef>
#include <cstdint>

#include "shell/listing/InotifyEvents.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QList<TInotifyEvent> events =
        ParseInotifyEvents(reinterpret_cast<const char*>(data), size);
    size_t used = 0;
    for (const TInotifyEvent& e : events) {
        if (e.Name.contains('\0'))
            __builtin_trap();
        used += sizeof(inotify_event) + size_t(e.Name.size());
    }
    if (used > size)
        __builtin_trap();
    return 0;
}
