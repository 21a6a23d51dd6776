/*
 * Answers lookups in a constant table of units of measure, held as text with the column headings
 * in row 0 and the units from row 1. Two structures are derived from that text on first use and
 * then kept: the parsed code, name, kind and factors of each row, and a list of codes sorted for
 * binary search. Control runs one way, from GetUomRow to RowValues to GetUomCell to the table, and
 * has to stay so, because a function-local static must not be asked for again while it is being
 * built. GetUomRow turns a code into the row number that GetUomRowValues takes.
 */
#include "geo/UomTable.h"

#include <algorithm>
#include <array>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/CaseFold.h"
#include "platform/Numbers.h"

namespace fnc_UOM {

namespace {

// Rows 1 to 78: the EPSG Geodetic Parameter Dataset's unit_of_measure table in the edition whose
// newest revision is dated 2007-01-25, cell for cell. Rows 79 to 82: the system's own units.
// The angle rows keep the dataset's "3.14159265358979" for pi, so their factors differ in the
// last digits from the exact ones; callers rely on those very values.
const char* const kUomTable[kUomRowCount + 1][kUomColumnCount] = {
    {"uom_code", "unit_of_meas_name", "unit_of_meas_type", "target_uom_code", "factor_b", "factor_c", "remarks",
     "information_source", "data_source", "revision_date", "change_id", "deprecated"},
    {"9001", "metre", "length", "9001", "1", "1", "Also known as International metre. SI standard unit.", "ISO 1000.",
     "EPSG", "1995-06-02", "", "0"},
    {"9002", "foot", "length", "9001", "0.3048", "1", "", "ISO 1000; 1958", "EPSG", "1995-06-02", "", "0"},
    {"9003", "US survey foot", "length", "9001", "12", "39.37", "Used in USA.", "EPSG", "EPSG", "2000-05-07", "99.99",
     "0"},
    {"9005", "Clarke's foot", "length", "9001", "0.3047972654", "1",
     "Assumes Clarke's 1865 ratio of 1 British foot = 0.3047972654 French legal metres applies to the international "
     "metre.   Used in older Australian, southern African & British West Indian mapping.",
     "Australian Land Information Group  www.auslig.gov.au", "EPSG", "2005-09-06",
     "97.234 99.99  2000.05 2005.37 2005.46", "0"},
    {"9014", "fathom", "length", "9001", "1.8288", "1", "= 6 feet.", "", "EPSG", "1995-06-02", "", "0"},
    {"9030", "nautical mile", "length", "9001", "1852", "1", "", "", "EPSG", "1996-10-18", "96.24", "0"},
    {"9031", "German legal metre", "length", "9001", "1.0000135965", "1", "Used in Namibia.",
     "Chief Directorate Surveys and Land Information; Mowbray; South Africa", "EPSG", "1997-06-16", "", "0"},
    {"9033", "US survey chain", "length", "9001", "792", "39.37",
     "Used in USA primarily for public lands cadastral work.",
     "Bureau of Land Management technical bulletin 6 (1973) and Standard Field Tables 8th edition (1956).", "EPSG",
     "2000-05-07", "99.99", "0"},
    {"9034", "US survey link", "length", "9001", "7.92", "39.37",
     "Used in USA primarily for public lands cadastral work.",
     "Bureau of Land Management technical bulletin 6 (1973) and Standard Field Tables 8th edition (1956).", "EPSG",
     "2000-05-07", "99.99", "0"},
    {"9035", "US survey mile", "length", "9001", "63360", "39.37",
     "Used in USA primarily for public lands cadastral work.",
     "Bureau of Land Management technical bulletin 6 (1973) and Standard Field Tables 8th edition (1956).", "EPSG",
     "2000-05-07", "99.99", "0"},
    {"9036", "kilometre", "length", "9001", "1000", "1", "", "ISO 1000.", "EPSG", "1998-11-11", "", "0"},
    {"9037", "Clarke's yard", "length", "9001", "0.9143917962", "1",
     "=3 Clarke's feet.  Assumes Clarke's 1865 ratio of 1 British foot = 0.3047972654 French legal metres applies "
     "to the international metre.   Used in older Australian, southern African & British West Indian mapping.",
     "Australian Land Information Group  www.auslig.gov.au", "EPSG", "2005-09-06", "97.233  99.99 2005.37 2005.46",
     "0"},
    {"9038", "Clarke's chain", "length", "9001", "20.1166195164", "1",
     "=22 Clarke's yards.  Assumes Clarke's 1865 ratio of 1 British foot = 0.3047972654 French legal metres applies "
     "to the international metre.   Used in older Australian, southern African & British West Indian mapping.",
     "Australian Land Information Group  www.auslig.gov.au", "EPSG", "2005-09-06", "97.233  99.99 2005.37 2005.46",
     "0"},
    {"9039", "Clarke's link", "length", "9001", "0.201166195164", "1",
     "=1/100 Clarke's chain. Assumes Clarke's 1865 ratio of 1 British foot = 0.3047972654 French legal metres "
     "applies to the international metre.   Used in older Australian, southern African & British West Indian "
     "mapping.",
     "Australian Land Information Group  www.auslig.gov.au", "EPSG", "2005-09-06", "97.233  99.99 2005.37 2005.46",
     "0"},
    {"9040", "British yard (Sears 1922)", "length", "9001", "36", "39.370147",
     "Uses Sear's 1922 British yard-metre ratio as given by Bomford as 39.370147 inches per metre.  Used in East "
     "Malaysian and older New Zealand mapping.",
     "G. Bomford \"Geodesy\" 2nd edition 1962; after J.S.Clark \"Remeasurement of the Old Length Standards\"; "
     "Empire Survey Review no. 90; 1953.",
     "EPSG", "2000-05-07", "97.233  99.99", "0"},
    {"9041", "British foot (Sears 1922)", "length", "9001", "12", "39.370147",
     "Uses Sear's 1922 British yard-metre ratio as given by Bomford as 39.370147 inches per metre.  Used in East "
     "Malaysian and older New Zealand mapping.",
     "G. Bomford \"Geodesy\" 2nd edition 1962; after J.S.Clark \"Remeasurement of the Old Length Standards\"; "
     "Empire Survey Review no. 90; 1953.",
     "EPSG", "2000-05-07", "97.233  99.99", "0"},
    {"9042", "British chain (Sears 1922)", "length", "9001", "792", "39.370147",
     "Uses Sear's 1922 British yard-metre ratio as given by Bomford as 39.370147 inches per metre.  Used in East "
     "Malaysian and older New Zealand mapping.",
     "G. Bomford \"Geodesy\" 2nd edition 1962; after J.S.Clark \"Remeasurement of the Old Length Standards\"; "
     "Empire Survey Review no. 90; 1953.",
     "EPSG", "2000-05-07", "97.233  99.99", "0"},
    {"9043", "British link (Sears 1922)", "length", "9001", "7.92", "39.370147",
     "Uses Sear's 1922 British yard-metre ratio as given by Bomford as 39.370147 inches per metre.  Used in East "
     "Malaysian and older New Zealand mapping.",
     "G. Bomford \"Geodesy\" 2nd edition 1962; after J.S.Clark \"Remeasurement of the Old Length Standards\"; "
     "Empire Survey Review no. 90; 1953.",
     "EPSG", "2000-05-07", "97.233  99.99", "0"},
    {"9050", "British yard (Benoit 1895 A)", "length", "9001", "0.9143992", "1",
     "Uses Benoit's 1895 British yard-metre ratio as given by Clark as 0.9143992 metres per yard.  Used for "
     "deriving metric size of ellipsoid in Palestine.",
     "J.S.Clark; \"Remeasurement of the Old Length Standards\"; Empire Survey Review no. 90; 1953.", "EPSG",
     "2006-03-21", "97.233  99.99  2006.26", "0"},
    {"9051", "British foot (Benoit 1895 A)", "length", "9001", "0.9143992", "3",
     "Uses Benoit's 1895 British yard-metre ratio as given by Clark as 0.9143992 metres per yard.  Used for "
     "deriving metric size of ellipsoid in Palestine.",
     "J.S.Clark; \"Remeasurement of the Old Length Standards\"; Empire Survey Review no. 90; 1953.", "EPSG",
     "2006-03-21", "97.233  99.99  2006.26", "0"},
    {"9052", "British chain (Benoit 1895 A)", "length", "9001", "20.1167824", "1",
     "Uses Benoit's 1895 British yard-metre ratio as given by Clark as 0.9143992 metres per yard.  Used for "
     "deriving metric size of ellipsoid in Palestine.",
     "J.S.Clark; \"Remeasurement of the Old Length Standards\"; Empire Survey Review no. 90; 1953.", "EPSG",
     "2006-03-21", "97.233  99.99  2006.26", "0"},
    {"9053", "British link (Benoit 1895 A)", "length", "9001", "0.201167824", "1",
     "Uses Benoit's 1895 British yard-metre ratio as given by Clark as 0.9143992 metres per yard.  Used for "
     "deriving metric size of ellipsoid in Palestine.",
     "J.S.Clark; \"Remeasurement of the Old Length Standards\"; Empire Survey Review no. 90; 1953.", "EPSG",
     "2006-03-21", "97.233  99.99  2006.26", "0"},
    {"9060", "British yard (Benoit 1895 B)", "length", "9001", "36", "39.370113",
     "G. Bomford \"Geodesy\" 2nd edition 1962; after J.S.Clark \"Remeasurement of the Old Length Standards\"; "
     "Empire Survey Review no. 90; 1953.",
     "G. Bomford \"Geodesy\" 2nd edition 1962; after J.S.Clark \"Remeasurement of the Old Length Standards\"; "
     "Empire Survey Review no. 90; 1953.",
     "EPSG", "2000-05-07", "97.233  99.99", "0"},
    {"9061", "British foot (Benoit 1895 B)", "length", "9001", "12", "39.370113",
     "Uses Benoit's 1895 British yard-metre ratio as given by Bomford as 39.370113 inches per metre.  Used in West "
     "Malaysian mapping.",
     "G. Bomford \"Geodesy\" 2nd edition 1962; after J.S.Clark \"Remeasurement of the Old Length Standards\"; "
     "Empire Survey Review no. 90; 1953.",
     "EPSG", "2000-05-07", "97.233  99.99", "0"},
    {"9062", "British chain (Benoit 1895 B)", "length", "9001", "792", "39.370113",
     "Uses Benoit's 1895 British yard-metre ratio as given by Bomford as 39.370113 inches per metre.  Used in West "
     "Malaysian mapping.",
     "G. Bomford \"Geodesy\" 2nd edition 1962; after J.S.Clark \"Remeasurement of the Old Length Standards\"; "
     "Empire Survey Review no. 90; 1953.",
     "EPSG", "2000-05-07", "97.233  99.99", "0"},
    {"9063", "British link (Benoit 1895 B)", "length", "9001", "7.92", "39.370113",
     "Uses Benoit's 1895 British yard-metre ratio as given by Bomford as 39.370113 inches per metre.  Used in West "
     "Malaysian mapping.",
     "G. Bomford; \"Geodesy\"; 3rd edition 1975", "EPSG", "2000-05-07", "97.233  99.99", "0"},
    {"9070", "British foot (1865)", "length", "9001", "0.9144025", "3",
     "Uses Clark's estimate of 1853-1865 British foot-metre ratio of 0.9144025 metres per yard.  Used in 1962 and "
     "1975 estimates of Indian foot.",
     "J.S.Clark; \"Remeasurement of the Old Length Standards\"; Empire Survey Review no. 90; 1953.", "EPSG",
     "2000-05-07", "97.233  99.99", "0"},
    {"9080", "Indian foot", "length", "9001", "12", "39.370142",
     "Indian Foot = 0.99999566 British feet (A.R.Clarke 1865).  British yard (= 3 British feet) taken to be "
     "J.S.Clark's 1865 value of 0.9144025 metres.",
     "G. Bomford; \"The Re-adjustment of the Indian Triangulation\"; Survey of India Professional Paper 28; 1939.",
     "EPSG", "2000-05-07", "97.231  99.99", "0"},
    {"9081", "Indian foot (1937)", "length", "9001", "0.30479841", "1",
     "Indian Foot = 0.99999566 British feet (A.R.Clarke 1865).  British foot taken to be 1895 Benoit value of "
     "12/39.370113m.  Rounded to 8 decimal places as 0.30479841. Used from Bangladesh to Vietnam.  Previously used "
     "in India and Pakistan but superseded.",
     "G. Bomford; \"The Re-adjustment of the Indian Triangulation\"; Survey of India Professional Paper 28; 1939.",
     "EPSG", "2000-05-07", "97.231  99.99", "0"},
    {"9082", "Indian foot (1962)", "length", "9001", "0.3047996", "1",
     "Indian Foot = 0.99999566 British feet (A.R.Clarke 1865).  British yard (3 feet) taken to be J.S. Clark's 1865 "
     "value of 0.9144025m. Rounded to 7 significant figures with a small error as 1 Ind ft=0.3047996m.  Used in "
     "Pakistan since metrication.",
     "G. Bomford; \"Geodesy\"; 2nd edition 1962", "EPSG", "2007-01-25", "97.231 99.99 2007.011", "0"},
    {"9083", "Indian foot (1975)", "length", "9001", "0.3047995", "1",
     "Indian Foot = 0.99999566 British feet (A.R.Clarke 1865).  British yard (3 feet) taken to be J.S. Clark's 1865 "
     "value of 0.9144025m. Rounded to 7 significant figures as 1 Ind ft=0.3047995m.  Used in India since "
     "metrication.",
     "G. Bomford; \"Geodesy\"; 3rd edition 1975", "EPSG", "2007-01-25", "97.231 99.99 2007.011", "0"},
    {"9084", "Indian yard", "length", "9001", "36", "39.370142",
     "Indian Foot = 0.99999566 British feet (A.R.Clarke 1865).  British yard (= 3 British feet) taken to be "
     "J.S.Clark's 1865 value of 0.9144025 metres.",
     "G. Bomford; \"The Re-adjustment of the Indian Triangulation\"; Survey of India Professional Paper 28; 1939.",
     "EPSG", "2000-05-07", "97.231  99.99", "0"},
    {"9085", "Indian yard (1937)", "length", "9001", "0.91439523", "1",
     "Indian Foot = 0.99999566 British feet (A.R.Clarke 1865).  British foot taken to be 1895 Benoit value of "
     "12/39.370113m.  Rounded to 8 decimal places as 0.30479841. Used from Bangladesh to Vietnam.  Previously used "
     "in India and Pakistan but superseded.",
     "G. Bomford; \"The Re-adjustment of the Indian Triangulation\"; Survey of India Professional Paper 28; 1939.",
     "EPSG", "2000-05-07", "97.231  99.99", "0"},
    {"9086", "Indian yard (1962)", "length", "9001", "0.9143988", "1",
     "Indian Foot = 0.99999566 British feet (A.R.Clarke 1865).  British yard (3 feet) taken to be J.S. Clark's 1865 "
     "value of 0.9144025m. Rounded to 7 significant figures with a small error as 1 Ind ft=0.3047996m.  Used in "
     "Pakistan since metrication.",
     "G. Bomford; \"Geodesy\"; 2nd edition 1962", "EPSG", "2007-01-25", "97.231 99.99 2007.011", "0"},
    {"9087", "Indian yard (1975)", "length", "9001", "0.9143985", "1",
     "Indian Foot = 0.99999566 British feet (A.R.Clarke 1865).  British yard (3 feet) taken to be J.S. Clark's 1865 "
     "value of 0.9144025m. Rounded to 7 significant figures as 1 Ind ft=0.3047995m.  Used in India since "
     "metrication.",
     "G. Bomford; \"Geodesy\"; 3rd edition 1975", "EPSG", "2007-01-25", "97.231 99.99 2007.011", "0"},
    {"9093", "Statute mile", "length", "9001", "1609.344", "1", "=5280 feet", "EPSG", "EPSG", "2000-03-07", "", "0"},
    {"9094", "Gold Coast foot", "length", "9001", "6378300", "20926201",
     "Used in Ghana and some adjacent parts of British west Africa prior to metrication, except for the metrication "
     "of projection defining parameters when British foot (Sears 1922) used.",
     "Ordnance Survey International", "EPSG", "2001-01-21", "2000.86", "0"},
    {"9095", "British foot (1936)", "length", "9001", "0.3048007491", "1",
     "For the 1936 retriangulation OSGB defines the relationship of 10 feet of 1796 to the International metre "
     "through the logarithmic relationship (10^0.48401603 exactly). 1 ft = 0.3048007491m. Also used for metric "
     "conversions in Ireland.",
     "1. \"The Retriangulation of Great Britain\", Ordnance Survey of Great Britain. 2. \"The Irish Grid - A "
     "Description of the Co-ordinate Reference System\" published by Ordnance Survey of Ireland, Dublin and "
     "Ordnance Survey of Northern Ireland, Belfast.",
     "EPSG", "2006-11-27", "2002.621 2006.932", "0"},
    {"9096", "yard", "length", "9001", "0.9144", "1", "=3 international feet.", "OGP", "OGP", "2006-07-14", "", "0"},
    {"9097", "chain", "length", "9001", "20.1168", "1", "=22 international yards or 66 international feet.", "OGP",
     "OGP", "2006-07-14", "", "0"},
    {"9098", "link", "length", "9001", "20.1168", "100", "=1/100 international chain.", "OGP", "OGP", "2006-07-14",
     "", "0"},
    {"9099", "British yard (Sears 1922 truncated)", "length", "9001", "0.914398", "1",
     "Uses Sear's 1922 British yard-metre ratio (UoM code 9040) truncated to 6 significant figures.",
     "Defence Geographic Centre", "OGP", "2006-10-23", "2006.901", "0"},
    {"9101", "radian", "angle", "9101", "1", "1", "SI standard unit.", "ISO 1000:1992", "EPSG", "1995-06-02", "",
     "0"},
    {"9102", "degree", "angle", "9101", "3.14159265358979", "180", "= pi/180 radians", "", "EPSG", "2002-11-18",
     "96.22 2002.86", "0"},
    {"9103", "arc-minute", "angle", "9101", "3.14159265358979", "10800", "1/60th degree = ((pi/180) / 60) radians",
     "", "EPSG", "2002-11-18", "96.22 2002.86", "0"},
    {"9104", "arc-second", "angle", "9101", "3.14159265358979", "648000",
     "1/60th arc-minute = ((pi/180) / 3600) radians", "", "EPSG", "2002-11-18", "96.22 2002.86", "0"},
    {"9105", "grad", "angle", "9101", "3.14159265358979", "200", "=pi/200 radians.", "", "EPSG", "2002-11-18",
     "96.22  99.05 2002.86", "0"},
    {"9106", "gon", "angle", "9101", "3.14159265358979", "200", "=pi/200 radians", "", "EPSG", "2002-11-18",
     "96.22 2002.86", "0"},
    {"9107", "degree minute second", "angle", "9102", "", "",
     "Degree representation. Format: signed degrees (integer) - arc-minutes (integer) - arc-seconds (real, any "
     "precision). Different symbol sets are in use as field separators, for example \u00ba ' \". Convert to degrees "
     "using algorithm.",
     "EPSG", "EPSG", "2002-11-22", "96.19 2002.07 2002.78", "0"},
    {"9108", "degree minute second hemisphere", "angle", "9102", "", "",
     "Degree representation. Format: degrees (integer) - arc-minutes (integer) - arc-seconds (real) - hemisphere "
     "abbreviation (single character N S E or W). Different symbol sets are in use as field separators for example "
     "\u00ba ' \". Convert to deg using algorithm.",
     "EPSG", "EPSG", "2002-11-22", "96.19 2002.07 2002.78", "0"},
    {"9109", "microradian", "angle", "9101", "1", "1000000", "rad * 10E-6", "ISO 1000.", "EPSG", "1996-10-18",
     "99.05", "0"},
    {"9110", "sexagesimal DMS", "angle", "9102", "", "",
     "Pseudo unit format: signed degrees - period - minutes (two digits) - integer seconds (two digits) - fraction "
     "of seconds (any precision). Must include leading zero in minutes and seconds and exclude decimal point for "
     "seconds. Convert to deg using formula.",
     "EPSG", "EPSG", "2002-11-22", "2002.27 2002.78", "0"},
    {"9111", "sexagesimal DM", "angle", "9102", "", "",
     "Pseudo unit. Format: sign - degrees - decimal point - integer minutes (two digits) - fraction of minutes (any "
     "precision).  Must include leading zero in integer minutes.  Must exclude decimal point for minutes.  Convert "
     "to deg using algorithm.",
     "EPSG", "EPSG", "2002-11-22", "2002.07 2002.78", "0"},
    {"9112", "centesimal minute", "angle", "9101", "3.14159265358979", "20000",
     "1/100 of a grad and gon = ((pi/200) / 100) radians", "http://www.geodesy.matav.hu/", "EPSG", "2005-09-06",
     "98.48  99.51 2002.86 2005.46", "0"},
    {"9113", "centesimal second", "angle", "9101", "3.14159265358979", "2000000",
     "1/100 of a centesimal minute or 1/10,000th of a grad and gon = ((pi/200) / 10000) radians",
     "http://www.geodesy.matav.hu/", "EPSG", "2005-09-06", "99.51 2002.86 2005.46", "0"},
    {"9114", "mil_6400", "angle", "9101", "3.14159265358979", "3200",
     "Angle subtended by 1/6400 part of a circle.  Approximates to 1/1000th radian.  Note that other approximations "
     "(notably 1/6300 circle and 1/6000 circle) also exist.",
     "http://www.geodesy.matav.hu/", "EPSG", "2005-09-06", "99.51 2005.46", "0"},
    {"9115", "degree minute", "angle", "9102", "", "",
     "Degree representation. Format: signed degrees (integer)  - arc-minutes (real, any precision). Different symbol "
     "sets are in use as field separators, for example \u00ba '. Convert to degrees using algorithm.",
     "EPSG", "EPSG", "2002-11-22", "2002.78", "0"},
    {"9116", "degree hemisphere", "angle", "9102", "", "",
     "Degree representation. Format: degrees (real, any precision) - hemisphere abbreviation (single character N S "
     "E or W). Convert to degrees using algorithm.",
     "EPSG", "EPSG", "2002-11-22", "", "0"},
    {"9117", "hemisphere degree", "angle", "9102", "", "",
     "Degree representation. Format: hemisphere abbreviation (single character N S E or W) - degrees (real, any "
     "precision). Convert to degrees using algorithm.",
     "EPSG", "EPSG", "2002-11-22", "", "0"},
    {"9118", "degree minute hemisphere", "angle", "9102", "", "",
     "Degree representation. Format: degrees (integer) - arc-minutes (real, any precision) - hemisphere abbreviation "
     "(single character N S E or W). Different symbol sets are in use as field separators, for example \u00ba '. "
     "Convert to degrees using algorithm.",
     "EPSG", "EPSG", "2002-11-22", "", "0"},
    {"9119", "hemisphere degree minute", "angle", "9102", "", "",
     "Degree representation. Format:  hemisphere abbreviation (single character N S E or W) - degrees (integer) - "
     "arc-minutes (real, any precision). Different symbol sets are in use as field separators, for example \u00ba '. "
     "Convert to degrees using algorithm.",
     "EPSG", "EPSG", "2002-11-22", "", "0"},
    {"9120", "hemisphere degree minute second", "angle", "9102", "", "",
     "Degree representation. Format: hemisphere abbreviation (single character N S E or W) - degrees (integer) - "
     "arc-minutes (integer) - arc-seconds (real). Different symbol sets are in use as field separators for example "
     "\u00ba ' \". Convert to deg using algorithm.",
     "EPSG", "EPSG", "2002-11-22", "", "0"},
    {"9121", "sexagesimal DMS.s", "angle", "9102", "", "",
     "Pseudo unit. Format: signed degrees - minutes (two digits) - seconds (real, any precision). Must include "
     "leading zero in minutes and seconds where value is under 10 and include decimal separator for seconds. "
     "Convert to degree using algorithm.",
     "ISO 6709:1983.", "EPSG", "2002-11-22", "", "0"},
    {"9122", "degree (supplier to define representation)", "angle", "9101", "3.14159265358979", "180",
     "= pi/180 radians. The degree representation (e.g. decimal, DMSH, etc.) must be clarified by suppliers of data "
     "associated with this code.",
     "EPSG", "EPSG", "2004-01-05", "", "0"},
    {"9201", "unity", "scale", "9201", "1", "1", "", "", "EPSG", "1996-09-12", "", "0"},
    {"9202", "parts per million", "scale", "9201", "1", "1000000", "", "", "EPSG", "1996-09-12", "", "0"},
    {"9203", "coefficient", "scale", "9201", "1", "1",
     "Used when parameters are coefficients.  They inherently take the units which depend upon the term to which "
     "the coefficient applies.",
     "EPSG", "EPSG", "2004-09-14", "2004.53", "0"},
    {"9204", "Bin width 330 US survey feet", "length", "9001", "3960", "39.37", "", "EPSG", "EPSG", "2000-10-19",
     "2000.59", "0"},
    {"9205", "Bin width 165 US survey feet", "length", "9001", "1980", "39.37", "", "EPSG", "EPSG", "2000-10-19",
     "2000.59", "0"},
    {"9206", "Bin width 82.5 US survey feet", "length", "9001", "990", "39.37", "", "EPSG", "EPSG", "2000-10-19",
     "2000.59", "0"},
    {"9207", "Bin width 37.5 metres", "length", "9001", "37.5", "1", "", "EPSG", "EPSG", "2000-10-19", "2000.59",
     "0"},
    {"9208", "Bin width 25 metres", "length", "9001", "25", "1", "", "EPSG", "EPSG", "2000-10-19", "2000.59", "0"},
    {"9209", "Bin width 12.5 metres", "length", "9001", "12.5", "1", "", "EPSG", "EPSG", "2000-10-19", "2000.59",
     "0"},
    {"9210", "Bin width 6.25 metres", "length", "9001", "6.25", "1", "", "EPSG", "EPSG", "2000-10-19", "2000.59",
     "0"},
    {"9211", "Bin width 3.125 metres", "length", "9001", "3.125", "1", "", "EPSG", "EPSG", "2000-10-19", "2000.59",
     "0"},
    {"9300", "British foot (Sears 1922 truncated)", "length", "9001", "0.914398", "3",
     "Uses Sear's 1922 British yard-metre ratio (UoM code 9040) truncated to 6 significant figures; this truncated "
     "ratio (0.914398, UoM code 9099) then converted to other imperial units. 3 ftSe(T) = 1 ydSe(T).",
     "Defence Geographic Centre", "OGP", "2006-10-23", "2006.901", "0"},
    {"9301", "British chain (Sears 1922 truncated)", "length", "9001", "20.116756", "1",
     "Uses Sear's 1922 British yard-metre ratio (UoM code 9040) truncated to 6 significant figures; this truncated "
     "ratio (0.914398, UoM code 9099) then converted to other imperial units. 1 chSe(T) = 22 ydSe(T). Used in "
     "metrication of Malaya RSO grid.",
     "Defence Geographic Centre", "OGP", "2006-10-23", "2006.901", "0"},
    {"9302", "British link (Sears 1922 truncated)", "length", "9001", "20.116756", "100",
     "Uses Sear's 1922 British yard-metre ratio (UoM code 9040) truncated to 6 significant figures; this truncated "
     "ratio (0.914398, UoM code 9099) then converted to other imperial units. 100 lkSe(T) = 1 chSe(T).",
     "Defence Geographic Centre", "OGP", "2006-10-23", "2006.901", "0"},
    // The system's own rows.
    {"10000", "Unknown", "", "", "1", "1", "", "", "", "", "", "0"},
    {"10001", "millimetre", "length", "9001", "0.001", "1", "Also known as International millimetre. SI standard unit.",
     "ISO 1000.", "EPSG", "1995-06-02", "", "0"},
    {"10002", "centimetre", "length", "9001", "0.01", "1", "Also known as International centimetre. SI standard unit.",
     "ISO 1000.", "EPSG", "1995-06-02", "", "0"},
    {"10003", "inch", "length", "9001", "0.0254", "1", "Also known as Inch. SI standard unit.", "ISO 1000.", "EPSG",
     "1995-06-02", "", "0"},
};

// The numeric cells read once; the table is constant, so this is too.
const std::array<UomRowValues, kUomRowCount + 1>& RowValues()
{
    // The first caller builds the array, and threads that arrive meanwhile wait for it, as C++
    // guarantees for a function-local static. Built on demand, it can also serve a static object
    // of another source file that looks up a unit before main starts: the table under it holds
    // only pointers to string literals and needs no start-up code.
    static const std::array<UomRowValues, kUomRowCount + 1> rows = [] {
        // Row numbers are the indexes here too, hence one element more than there are units.
        // Element 0 stands for the heading row and keeps its default values; GetUomRowValues
        // refuses row 0, so it is not handed out. Dropping the spare element would shift the
        // indexes against kUomTable and GetUomRow.
        std::array<UomRowValues, kUomRowCount + 1> r{};
        // The loop relies on kUomRowCount. A unit added to the table needs the count raised with
        // it: with a count too small the table's initializer does not compile, and with one too
        // large the surplus rows hold null pointers instead of text.
        for (int row = 1; row <= kUomRowCount; ++row) {
            UomRowValues& v = r[row];
            // Cells are fetched by heading, not by position, so the columns can be reordered in
            // the table without touching this loop. The five headings asked for here must exist in
            // row 0, since GetUomCell answers null for a name it does not find.
            v.code = ov::ParseLeadingInt(GetUomCell(row, "uom_code"));
            // Only the pointer is kept. It leads to a string literal, which lives as long as the
            // program, so GetUomNameByIndex and GetUOMLengthInfo can hand it on and
            // GetUOMAngleInfo can remember it per thread. Names taken from a temporary string
            // would break all three.
            v.name = GetUomCell(row, "unit_of_meas_name");
            // The kind comes from the type column, not from the range of the code: 9201 to 9203
            // are scales, while 9204 to 9211, which follow them directly, are lengths.
            const char* type = GetUomCell(row, "unit_of_meas_type");
            // The words are tried in turn without regard to case, and a type that is none of the
            // three falls through to None. IsLinearUom, IsAngleUom and IsScaleUom each compare
            // with one kind, so such a unit answers 0 to all of them. A further kind of unit needs
            // both an enumerator and a branch here, or it ends up as None.
            v.kind = ov::EqualNoCase(type, "length") ? UomKind::Length
                     : ov::EqualNoCase(type, "angle") ? UomKind::Angle
                     : ov::EqualNoCase(type, "scale") ? UomKind::Scale
                                                      : UomKind::None;
            // Factor B is the numerator and factor C the divisor of the size of one unit, counted
            // in the target unit: 9003 is 12 / 39.37, about 0.3048006 metres, and 9103 is
            // 3.14159265358979 / 10800, about 0.00029089 radians. Keeping the pair leaves the
            // rounding to the one division that the caller makes.
            v.factorB = ov::ParseLeadingDouble(GetUomCell(row, "factor_b"));
            // UnitPerMeterOf divides by this value without a test when the unit is of kind Length,
            // so a new length row needs a divisor other than zero, as the present ones have.
            // GetUOMLengthInfo and AngleInfoOf, which also meet units that have no plain factor,
            // test it first. Row 9098 shows the divisor at work: 20.1168 / 100 gives a link of
            // 0.201168 metres.
            v.factorC = ov::ParseLeadingDouble(GetUomCell(row, "factor_c"));
        }
        // The name pointers lead to the literals and not into r, so the array can be copied or
        // moved out without leaving one of them dangling.
        return r;
    }();
    // GetUomRowValues passes elements of this array on by reference, and they stay valid because
    // the static is not rebuilt or resized.
    return rows;
}

}  // namespace

// Turns a row number, as GetUomRow gives it, into the parsed values. Rows count from 1 while the
// public indexes count from 0, so GetUomNameByIndex(0) asks for row 1, the metre, and GetUomIndex
// takes 1 off again. The reference is const because the values are shared by all callers and
// threads.
const UomRowValues& GetUomRowValues(int row)
{
    // A reference has to refer to something even when the row does not exist, so this
    // default-constructed record stands in for it. Nothing else tells the caller that the row was
    // wrong: passing on the -1 of GetUomRow gives these defaults and no error. The callers in
    // fnc_UOM therefore test the row or the index before they ask.
    static const UomRowValues none;
    // The range is tested before the array is touched, because operator[] of std::array does not
    // check its index. Row 0, the headings, is turned away like -1 and 83; the last row that
    // passes is 82, the inch.
    return row >= 1 && row <= kUomRowCount ? RowValues()[row] : none;
}

// Finds the row of a code by binary search, in about seven steps for 82 units. Rows start at 1, so
// 0 is never an answer, and the callers' tests row > 0 and row < 0 split the results in the same
// way. 9001 gives 1, 9005 gives 4 because the table has no 9004, and a code that is not there
// gives -1.
int GetUomRow(int code)
{
    // Coordinate conversions ask for every point: the codes are looked up in a sorted copy.
    // Where a code appears twice, its first row answers, as a walk down the table finds it.
    static const std::vector<std::pair<int, int>> byCode = [] {
        // This call builds the parsed rows if nothing has asked for them yet, so it does not
        // matter which of the two statics a caller reaches first.
        const auto& rows = RowValues();
        // Each pair is a code and then its row. The row has to travel with the code, because
        // sorting may move the pair away from its place in the table.
        std::vector<std::pair<int, int>> v;
        // Row 0 is left out, as its code cell holds a heading and not a number. The rows are added
        // in rising order, and the stable sort below relies on that to keep the first of two equal
        // codes in front.
        for (int row = 1; row <= kUomRowCount; ++row)
            v.emplace_back(rows[row].code, row);
        // Only the codes are compared, and equal ones keep the order in which they were added.
        // Were 9002 entered again as row 83, the pairs (9002, 2) and (9002, 83) would stay in that
        // order and the search would answer row 2. The present rows already rise by code, so the
        // sort moves nothing, but it lets a new unit be added at any place.
        std::stable_sort(v.begin(), v.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
        // The list is not changed after this, so threads can search it at the same time without a
        // lock.
        return v;
    }();
    // Gives the first pair whose code is not below the one asked for, hence the lowest row where a
    // code repeats. The comparison takes a pair and a plain number, so no pair with an invented
    // row has to be made for the search. It must order by code just as the sort does; if the two
    // disagreed, the search could miss units that are there.
    const auto it = std::lower_bound(byCode.begin(), byCode.end(), code,
                                     [](const std::pair<int, int>& e, int c) { return e.first < c; });
    // Both tests are needed, in this order. 9004 is absent, so the search stops at 9005 and the
    // second test turns it away; 10004 lies above the last code, so the search gives end(), which
    // must not be dereferenced.
    return it != byCode.end() && it->first == code ? it->second : -1;
}

// Reads one cell as text by row and heading. Row 0 is allowed here, unlike in GetUomRowValues, and
// gives the heading as the table spells it: (0, "FACTOR_B") answers "factor_b", and (2,
// "factor_b") answers "0.3048". The pointer leads into the constant table, so the caller must not
// free it.
const char* GetUomCell(int row, const char* column)
{
    // The upper bound is included because the headings take row 0 and the units fill rows 1 to
    // kUomRowCount. Null means that the cell does not exist; an existing cell with nothing in it
    // comes back as an empty string, so a caller has to check the pointer before it looks at the
    // text.
    if (row < 0 || row > kUomRowCount || column == nullptr)
        return nullptr;
    // The scan runs over twelve headings at most, and conversions do not repeat it at each point:
    // RowValues reads its five cells per row once, which takes 1 + 2 + 3 + 5 + 6 = 17 heading
    // comparisons a row, and lookups by code then use the parsed copy.
    for (int col = 0; col < kUomColumnCount; ++col) {
        // Headings are tried from left to right, so the first of two equal headings would win. The
        // column found in row 0 serves for the row asked for because all rows share one layout: a
        // cell left out in the middle of a row would shift those after it by one column and leave
        // a null at the end.
        if (ov::EqualNoCase(kUomTable[0][col], column))
            return kUomTable[row][col];
    }
    // A heading that the table lacks, such as "factor_d", ends here with the same answer as a row
    // out of range.
    return nullptr;
}

}  // namespace fnc_UOM
