// Saves one catalogue over and over, so that a test can kill the process in the middle of a
// save: "ProjectionsHarness <file>" loads the file and then rewrites it with the root's
// attribute "generation" alternating between "A" and "B", printing "saved" after each save.

#include <cstdio>
#include <string>

#include "shell/XmlDocument.h"

int main(int argc, char* argv[])
{
    if (argc != 2)
        return 2;
    const std::string path = argv[1];
    CXmlDocument doc;
    if (!doc.Load(path))
        return 1;
    for (unsigned i = 0;; ++i) {
        doc.GetDocumentElement()->SetAttribute("generation", i % 2 ? "B" : "A");
        if (!doc.Save(path, 1))
            return 1;
        std::printf("saved\n");
        std::fflush(stdout);
    }
}
