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
