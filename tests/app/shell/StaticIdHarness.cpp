// A small program that uses the persistent command ids the way the application does: it loads
// them from the profile, asks for a few names and saves them again when it ends.
// Prints "name=id" for each name given on the command line.

#include <QCoreApplication>

#include <cstdio>

#include "shell/StaticIDMap.h"

int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setOrganizationName(QStringLiteral("Telvora"));
    QCoreApplication::setApplicationName(QStringLiteral("Orvanta"));
    CStaticIDMap map;
    map.LoadFromProfile();
    // An unnamed id first, so that named ids cannot simply follow from the counter.
    map.GetID(nullptr, 0);
    for (int i = 1; i < argc; ++i)
        std::printf("%s=%u\n", argv[i], map.GetID(argv[i], 0));
    return 0;
}
