// GDAL takes its own process-wide mutexes in an order ThreadSanitizer reports as a possible
// inversion when datasets are opened from several threads over a run; GDAL is not built with
// the sanitizer and the order is its own business.
extern "C" const char* __tsan_default_suppressions()
{
    return "deadlock:libgdal.so\n";
}
