#pragma once
// How the program's memory allocator is set up, before any thread starts.

// Caps the C library's malloc arenas. By default every thread that meets a busy arena gets
// one of its own (up to eight per core); a scan's readers, fetchers and loader then spread the
// records and their short-lived parsing buffers over many arenas, each keeping freed room the
// others cannot reuse. A few arenas keep the peak of a window holding a large list about a
// tenth lower at no measurable cost in speed. Does nothing where the C library is not glibc.
void LimitAllocatorArenas();
