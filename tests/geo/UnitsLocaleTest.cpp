// The unit functions read and write numbers in the C locale whatever the user's locale: a Qt
// application takes LC_NUMERIC from the environment, and Russian writes "0,5".

#include <gtest/gtest.h>

#include <QCoreApplication>

#include <clocale>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>

#include "UnitEdgeCases.h"
#include "geo/UnitsOfMeasure.h"
#include "RequirePeers.h"

TEST(UnitsLocale, EdgeCasesUnderRussianLocale)
{
    const char* previous = std::getenv("LC_ALL");
    const std::optional<std::string> saved = previous ? std::optional<std::string>(previous) : std::nullopt;
    setenv("LC_ALL", "ru_RU.UTF-8", 1);
    {
        int argc = 1;
        char name[] = "test_geo";
        char* argv[] = {name, nullptr};
        QCoreApplication app(argc, argv);
        if (std::strcmp(std::localeconv()->decimal_point, ",") != 0) {
            std::setlocale(LC_ALL, "C");
            OV_PEER_MISSING() << "the ru_RU.UTF-8 locale is not installed";
        }
        // The C library itself now stops at the point.
        EXPECT_EQ(std::strtod("0.5", nullptr), 0.0);

        for (const std::string& failure : UnitEdgeCaseFailures())
            ADD_FAILURE() << failure;
        EXPECT_DOUBLE_EQ(fnc_UOM::AngleToDegree(9110, 45.3015), 45.50416666666667);
        EXPECT_DOUBLE_EQ(fnc_UOM::AngleToDegree(9116, 4530.15), 45.50416666666667);
        EXPECT_EQ(fnc_UOM::AngleStringToDegree(9102, "7,25"), 7.0);
    }
    if (saved)
        setenv("LC_ALL", saved->c_str(), 1);
    else
        unsetenv("LC_ALL");
    std::setlocale(LC_ALL, "C");
}
