// Leaks inside system libraries that tests cannot free (fontconfig, GLib, D-Bus, GDAL's and
// PROJ's process-wide caches, SANE's backends). LeakSanitizer asks for these by name at start-up.
extern "C" const char* __lsan_default_suppressions()
{
    return "leak:libfontconfig\n"
           "leak:libglib-2.0\n"
           "leak:libQt6Gui\n"
           "leak:libdbus-1\n"
           "leak:libgdal\n"
           "leak:libproj\n"
           "leak:libsane\n";
}

// Qt is not built with ThreadSanitizer, and its wait conditions sleep on futexes directly, so
// the checker cannot see that a QThread has finished signalling its wait condition when the
// thread object is deleted after wait() returned. GDAL, likewise not instrumented, takes its
// own process-wide mutexes in an order the checker reports as a possible inversion when datasets
// are opened from several threads; that order is GDAL's own business. A thread's list of posted
// events is grown, shifted and compacted under Qt's own (futex) mutex, both when a worker posts
// to the user-interface thread and when that thread posts to itself or delivers inside a modal
// loop; the checker sees the copies and reallocations Qt Core makes through the C library and
// reports them as unsynchronised, so the memory accesses of those calls are not checked when they
// come from Qt Core (its synchronisation calls still are). Qt Gui hands parts of its raster
// painting to threads of its own pool and frees there what it allocated on the painting thread;
// those allocations are Qt Gui's own, so its calls are left unchecked the same way. GLib, which
// runs the event loop of every Qt thread, keeps its own allocator: a block it took from the C
// library on one thread (the file dialog's file-information thread) may be handed back on
// another after that thread ended, under GLib's futex locks, which the checker does not see; its
// calls are left unchecked too. ThreadSanitizer asks for these by name.
extern "C" const char* __tsan_default_suppressions()
{
    return "race:QWaitCondition::~QWaitCondition\n"
           "called_from_lib:libQt6Core.so\n"
           "called_from_lib:libQt6Gui.so\n"
           "called_from_lib:libglib-2.0.so\n"
           "deadlock:libgdal.so\n";
}
