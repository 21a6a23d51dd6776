/*
 * Builds the XML text in one string, section by section: projections first, then the datums,
 * spheroids and prime meridians they name. A reader therefore meets each reference before its
 * definition. Ids are remainders of the projection number, so every reference matches an element
 * written further down as long as the sizes are positive.
 */
#pragma once
// A large projections catalogue as the classifier writes it, for the tests and benchmarks that
// need one: `projections` projected projections spread over 100 categories, referring in turn
// to `datums` datums, `spheroids` spheroids and `meridians` prime meridians. Always the same
// bytes for the same sizes.

#include <cstdio>
#include <string>

namespace ov::test {

inline std::string BigCatalogue(int projections = 10000, int datums = 100, int spheroids = 50, int meridians = 10)
{
    std::string x = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<projectionsClassifier>\n  <projections>\n";
    // Shared by all the formatted lines; snprintf cuts off anything past 511 characters without an
    // error, so a longer format must still fit.
    char line[512];
    const int categories = 100;
    for (int c = 0; c < categories; ++c) {
        std::snprintf(line, sizeof(line), "    <category name=\"Category %d\">\n", c);
        x += line;
        // Stepping by the category count puts each projection in exactly one category: category 23
        // gets 23, 123, 223 and so on. With fewer than 100 projections the later categories stay
        // empty.
        for (int p = c; p < projections; p += categories) {
            // With the default sizes projection 123 gets pm-3, d-23, s-23 and zone 3. The three
            // counts are divisors here, so none may be zero while there are projections.
            std::snprintf(line, sizeof(line),
                          "      <projection name=\"Projection %d\" modelType=\"2\" unit=\"9001\" "
                          "primeMeridianId=\"pm-%d\" datumId=\"d-%d\" spheroidId=\"s-%d\">\n"
                          "        <type>1</type>\n        <zone>%d</zone>\n",
                          p, p % meridians, p % datums, p % spheroids, p % 60);
            x += line;
            for (int i = 0; i < 10; ++i) {
                // Values differ by projection and by index: param3 of projection 123 is 123.75.
                std::snprintf(line, sizeof(line), "        <param%d>%.15f</param%d>\n", i, i * 0.25 + p, i);
                x += line;
            }
            x += "      </projection>\n";
        }
        x += "    </category>\n";
    }
    x += "  </projections>\n  <datums>\n";
    for (int d = 0; d < datums; ++d) {
        std::snprintf(line, sizeof(line), "    <datum id=\"d-%d\" name=\"Datum %d\" type=\"0\">\n", d, d);
        x += line;
        for (int i = 0; i < 7; ++i) {
            std::snprintf(line, sizeof(line), "      <param%d>%.15f</param%d>\n", i, d + i * 0.5, i);
            x += line;
        }
        x += "    </datum>\n";
    }
    x += "  </datums>\n  <spheroids>\n";
    for (int s = 0; s < spheroids; ++s) {
        // The axis and rf both grow with the index, so no two spheroids are alike: s-3 has 6378003
        // and 298.03.
        std::snprintf(line, sizeof(line),
                      "    <spheroid id=\"s-%d\" name=\"Spheroid %d\" a=\"%.15f\" rf=\"%.15f\" uom=\"9001\"/>\n", s, s,
                      6378000.0 + s, 298.0 + s * 0.01);
        x += line;
    }
    x += "  </spheroids>\n  <primeMeridians>\n";
    for (int m = 0; m < meridians; ++m) {
        std::snprintf(line, sizeof(line),
                      "    <primeMeridian id=\"pm-%d\" name=\"Meridian %d\" GreenwichLongitude=\"%.15f\" uom=\"9102\"/>\n",
                      m, m, m * 1.5);
        x += line;
    }
    x += "  </primeMeridians>\n</projectionsClassifier>\n";
    return x;
}

}  // namespace ov::test
