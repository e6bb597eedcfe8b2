/*
 * Splits a buffer of inotify records into events, copying each header out before reading it and
 * stopping at the first record that does not fit.
 */
#include "InotifyEvents.h"

#include <sys/inotify.h>

#include <cstring>

QList<TInotifyEvent> ParseInotifyEvents(const char* data, std::size_t size) {
    QList<TInotifyEvent> events;
    std::size_t at = 0;
    while (size - at >= sizeof(inotify_event)) {
        // The buffer carries no alignment promise once it did not come from the kernel.
        inotify_event head;
        std::memcpy(&head, data + at, sizeof head);
        const std::size_t nameRoom = size - at - sizeof head;
        // A name length that runs past the buffer ends the parse; the events parsed before it are
        // kept.
        if (head.len > nameRoom)
            break;
        const char* name = data + at + sizeof head;
        TInotifyEvent ev;
        ev.Wd = head.wd;
        ev.Mask = head.mask;
        // strnlen drops the NUL padding, and a len of 0 gives an empty name.
        ev.Name = QByteArray(name, qsizetype(strnlen(name, head.len)));
        events.append(std::move(ev));
        at += sizeof head + head.len;
    }
    return events;
}
