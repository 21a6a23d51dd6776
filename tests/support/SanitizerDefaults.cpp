// Leaks inside system libraries that tests cannot free (fontconfig, GLib, D-Bus, GDAL's and
// PROJ's process-wide caches). LeakSanitizer asks for these by name at start-up.
extern "C" const char* __lsan_default_suppressions()
{
    return "leak:libfontconfig\n"
           "leak:libglib-2.0\n"
           "leak:libQt6Gui\n"
           "leak:libdbus-1\n"
           "leak:libgdal\n"
           "leak:libproj\n";
}

// Qt is not built with ThreadSanitizer, and its wait conditions sleep on futexes directly, so
// the checker cannot see that a QThread has finished signalling its wait condition when the
// thread object is deleted after wait() returned. GDAL, likewise not instrumented, takes its
// own process-wide mutexes in an order the checker reports as a possible inversion when datasets
// are opened from several threads; that order is GDAL's own business. ThreadSanitizer asks for
// these by name.
extern "C" const char* __tsan_default_suppressions()
{
    return "race:QWaitCondition::~QWaitCondition\n"
           "deadlock:libgdal.so\n";
}
