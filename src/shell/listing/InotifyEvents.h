#pragma once
// Taking apart what read() returns from an inotify descriptor: a run of variable-length records,
// each a struct inotify_event followed by its NUL-padded name. The watching thread hands the raw
// bytes here, so a buffer made by hand (an overflow record, a damaged tail) takes the same path.
#include <QByteArray>
#include <QList>
#include <cstddef>
#include <cstdint>

struct TInotifyEvent {
    int Wd = -1;  // -1 for a queue overflow, which names no watch
    uint32_t Mask = 0;
    QByteArray Name;  // raw bytes without the padding; empty for the watched folder itself
};

// The events in data[0, size). A record that runs past the end is dropped with everything after
// it (read() never splits a record, so only a damaged buffer has one).
QList<TInotifyEvent> ParseInotifyEvents(const char* data, std::size_t size);
