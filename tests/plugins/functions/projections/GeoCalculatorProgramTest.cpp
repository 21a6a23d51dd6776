// The geo calculator in the program: both systems chosen through the projections manager, the
// conversion against cs2cs (WGS 84 to UTM 33N, Pulkovo 1942 to WGS 84 through its seven
// parameters), an unconvertible point, and the state kept between runs and freed at closing.

#include <QImage>

#include <cmath>
#include <random>
#include <sstream>

#include "ProjectionsCommands.h"
#include "ProjectionsProgramSupport.h"
#include "RequirePeers.h"

namespace {

using projections::GeoCalculatorState;

QLineEdit* CalcEdit(QWidget* d, int id)
{
    return ProjectionsControl<QLineEdit>(d, id);
}

void ChooseSystem(QWidget* calculator, int button, int type, const QString& category, const QString& name)
{
    PickInNextManager(type, category, name);
    ClickButton(calculator, button);
}

// Runs the calculator with `step` and closes it.
void RunCalculator(ProjectionsProgram& program, std::function<void(QWidget*)> step)
{
    WhenShown("2006", [step](QWidget* d) {
        step(d);
        QTest::keyClick(d, Qt::Key_Escape);
    });
    EXPECT_TRUE(program.Run("GeoCalculator"));
}

std::vector<std::array<double, 2>> Cs2cs(const std::string& from, const std::string& to, int decimals,
                                         const std::vector<std::array<double, 2>>& points)
{
    std::ostringstream in;
    in.precision(17);
    for (const auto& p : points)
        in << p[0] << ' ' << p[1] << '\n';
    const QByteArray out = RunShell(QString::fromStdString("printf '" + in.str() + "' | cs2cs -d " +
                                                           std::to_string(decimals) + " " + from + " +to " + to));
    std::vector<std::array<double, 2>> result;
    for (const QByteArray& line : out.split('\n')) {
        const QList<QByteArray> parts = line.simplified().split(' ');
        if (parts.size() >= 2)
            result.push_back({parts[0].toDouble(), parts[1].toDouble()});
    }
    return result;
}

const QString kGeo = QStringLiteral("Географические");
const QString kUtmN = QStringLiteral("UTM WGS 84, северное полушарие");

TEST(GeoCalculatorProgram, ConvertsLikeCs2cs)
{
    if (!ProjectionsHasTool("cs2cs"))
        OV_PEER_MISSING() << "cs2cs missing";
    ProjectionsEnvironment environment;
    ProjectionsProgram program;
    ASSERT_TRUE(program.started);
    const std::string wgs = "+proj=longlat +datum=WGS84";
    const std::string utm = "+proj=utm +zone=33 +datum=WGS84";

    std::mt19937 random(33);
    std::uniform_real_distribution<double> lon(12.0, 18.0);
    std::uniform_real_distribution<double> lat(0.5, 80.0);
    std::vector<std::array<double, 2>> points{{15, 52}};
    for (int i = 0; i < 200; ++i)
        points.push_back({lon(random), lat(random)});
    const auto expected = Cs2cs(wgs, utm, 6, points);
    ASSERT_EQ(expected.size(), points.size());
    EXPECT_NEAR(expected[0][0], 500000.0, 1e-6);
    EXPECT_NEAR(expected[0][1], 5761038.212590, 1e-6);

    std::vector<std::array<double, 2>> got;
    QString names[2];
    RunCalculator(program, [&](QWidget* d) {
        ChooseSystem(d, 7013, 1, kGeo, "WGS 84");
        ChooseSystem(d, 7015, 2, kUtmN, "WGS 84 / UTM zone 33N");
        names[0] = CalcEdit(d, 7012)->text();
        names[1] = CalcEdit(d, 7014)->text();
        for (const auto& p : points) {
            CalcEdit(d, 2032)->setText(QString::number(p[0], 'g', 17));
            CalcEdit(d, 2033)->setText(QString::number(p[1], 'g', 17));
            got.push_back({CalcEdit(d, 2036)->text().toDouble(), CalcEdit(d, 2037)->text().toDouble()});
        }
        // Back to the first point for the next run.
        CalcEdit(d, 2032)->setText("15");
        CalcEdit(d, 2033)->setText("52");
    });
    EXPECT_EQ(names[0], "WGS 84");
    EXPECT_EQ(names[1], "WGS 84 / UTM zone 33N");
    ASSERT_EQ(got.size(), expected.size());
    for (size_t i = 0; i < got.size(); ++i) {
        EXPECT_NEAR(got[i][0], expected[i][0], 1e-3) << i;
        EXPECT_NEAR(got[i][1], expected[i][1], 1e-3) << i;
    }

    // A latitude of 95 shows "-" everywhere and the stored output stays.
    auto* state = static_cast<GeoCalculatorState*>(program.Buffer("GeoCalculator"));
    ASSERT_NE(state, nullptr);
    QString shown[3];
    double kept[2] = {0, 0};
    RunCalculator(program, [&](QWidget* d) {
        // The same systems and point as the last run ended with.
        EXPECT_EQ(CalcEdit(d, 7012)->text(), "WGS 84");
        EXPECT_EQ(CalcEdit(d, 7014)->text(), "WGS 84 / UTM zone 33N");
        EXPECT_EQ(CalcEdit(d, 2032)->text(), "15.000000000000000");
        EXPECT_EQ(CalcEdit(d, 2033)->text(), "52.000000000000000");
        kept[0] = state->outputX;
        kept[1] = state->outputY;
        CalcEdit(d, 2033)->setText("95");
        shown[0] = CalcEdit(d, 2036)->text();
        shown[1] = CalcEdit(d, 2037)->text();
        shown[2] = CalcEdit(d, 2035)->text();
    });
    EXPECT_EQ(shown[0], "-");
    EXPECT_EQ(shown[1], "-");
    EXPECT_EQ(shown[2], "-");
    EXPECT_NEAR(kept[0], 500000.0, 1e-3);
    EXPECT_EQ(state->outputX, kept[0]);
    EXPECT_EQ(state->outputY, kept[1]);
    EXPECT_EQ(state->inputY, 95.0);

    // Pulkovo 1942 to WGS 84 through the seven parameters.
    const auto pulkovo = Cs2cs("+proj=longlat +ellps=krass +towgs84=25,-141,-78.5,0,0.35,0.736,0", wgs, 10, {{39.5, 55.7}});
    ASSERT_EQ(pulkovo.size(), 1u);
    EXPECT_NEAR(pulkovo[0][0], 39.4981310863, 1e-10);
    double converted[2] = {0, 0};
    RunCalculator(program, [&](QWidget* d) {
        ChooseSystem(d, 7013, 1, kGeo, "Pulkovo 1942");
        ChooseSystem(d, 7015, 1, kGeo, "WGS 84");
        CalcEdit(d, 2032)->setText("39.5");
        CalcEdit(d, 2033)->setText("55.7");
        CalcEdit(d, 2034)->setText("0");
        converted[0] = CalcEdit(d, 2036)->text().toDouble();
        converted[1] = CalcEdit(d, 2037)->text().toDouble();
    });
    EXPECT_NEAR(converted[0], pulkovo[0][0], 1e-8);
    EXPECT_NEAR(converted[1], pulkovo[0][1], 1e-8);

    // The closing message frees both systems; other life-cycle messages do nothing.
    OV_FUNCTION_IDENTIFY r;
    std::memset(&r, 0, sizeof(r));
    program.Functions()->GetFunctionInfo(program.Index("GeoCalculator"), &r);
    EXPECT_EQ(r.dataBufferSize, sizeof(GeoCalculatorState));
    for (uint32_t message : {FNMSG_LOAD_STATE, FNMSG_LAYOUT_LOADED, FNMSG_LAYOUT_SAVING}) {
        OV_PARAM p{};
        p.message = message;
        EXPECT_FALSE(r.execute(program.app->GetKor(), &p)) << message;
        EXPECT_NE(state->input, nullptr);
    }
    OV_PARAM closing{};
    closing.message = FNMSG_APP_CLOSING;
    EXPECT_TRUE(r.execute(program.app->GetKor(), &closing));
    EXPECT_EQ(state->input, nullptr);
    EXPECT_EQ(state->output, nullptr);
}

// The first run starts from two empty systems and the point 0, 0, 0.
TEST(GeoCalculatorProgram, FirstRunShowsEmptySystems)
{
    ProjectionsEnvironment environment;
    ProjectionsProgram program;
    ASSERT_TRUE(program.started);
    QString texts[5];
    RunCalculator(program, [&](QWidget* d) {
        texts[0] = CalcEdit(d, 7012)->text();
        texts[1] = CalcEdit(d, 7014)->text();
        texts[2] = CalcEdit(d, 2032)->text();
        texts[3] = CalcEdit(d, 2034)->text();
        texts[4] = CalcEdit(d, 2036)->text();
        // Text that is not a number reads as 0.
        CalcEdit(d, 2032)->setText("abc");
    });
    EXPECT_EQ(texts[0], "");
    EXPECT_EQ(texts[1], "");
    EXPECT_EQ(texts[2], "0.000000000000000");
    EXPECT_EQ(texts[3], "0.000000000000000");
    EXPECT_TRUE(texts[4] == "-" || texts[4] == "0.000000000000000") << texts[4].toStdString();
    auto* state = static_cast<GeoCalculatorState*>(program.Buffer("GeoCalculator"));
    EXPECT_EQ(state->inputX, 0.0);
}

}  // namespace
