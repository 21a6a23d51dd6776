// The editors of datums, spheroids and prime meridians, driven through their controls.

#include "ProjectionsDialogsSupport.h"

#include <cmath>

#include "RecordEditors.h"
#include "geo/GeoInfo.h"
#include "geo/UnitsOfMeasure.h"

namespace {

// Drives the editors of datums, spheroids and prime meridians through their controls and compares
// the working copy afterwards. Records to open are cloned from the default projection of a
// CGeoInfo and then altered, so they outlive it. Each test hands a record to an editor or leaves
// its default, lets RunDialog call a step while the dialog is open, and reads the record back once
// the dialog has ended. What a control showed must be copied to a local inside the step.
std::unique_ptr<CDatum> EditorsTestDatum(const char* name, int method, std::initializer_list<double> params)
{
    CGeoInfo info(nullptr);
    std::unique_ptr<CDatum> d(info.GetGeoProjection()->GetDatum()->Clone());
    d->SetName(name);
    d->SetMethod(method);
    // Values go in by position from 0; a shorter list such as {1, 2, 3} sets parameters 0 to 2 and
    // leaves the others as cloned.
    int i = 0;
    for (double p : params)
        d->SetParam(i++, p);
    return d;
}

// Control ids in parameter order, which is not numeric order: 2014 holds parameter 1 and 2013
// parameter 2.
constexpr int kEditorParamIds[7] = {2012, 2014, 2013, 2015, 2016, 2017, 2019};

}  // namespace

using RecordEditors = ProjectionsDialogTest;

TEST_F(RecordEditors, DatumOpensKeepsTheMethodAndRoundsTheParameters)
{
    struct Case {
        const char* what;
        int method;              // of the record opened; -1 for a new datum
        int chooseType;          // the "Тип:" row the user picks, -1 for none
        // Methods 1 and 2 both show as row 1, so the row alone does not tell which method the
        // record has.
        int shownType;           // the row shown at opening
        int methodAfter;
        bool lastFourEnabled;
    };
    // Opening method 2 and pressing OK must leave 2, although row 1 stands for method 1 when the
    // user picks it: 0 with row 1 chosen gives 1.
    const Case cases[] = {
        {"new datum", -1, -1, 1, 2, true},
        {"method 2 stays until Тип changes", 2, -1, 1, 2, true},
        {"seven parameters", 1, -1, 1, 1, true},
        {"three parameters", 0, -1, 0, 0, false},
        {"3 параметра chosen", 2, 0, 1, 0, false},
        {"7 параметров chosen", 0, 1, 0, 1, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CEditDatum editor(Kor());
        // The small values lie on both sides of half the last shown decimal: 4e-16 becomes 0 and
        // 6e-16 becomes 1e-15. A new datum skips this and keeps the editor's own default.
        if (c.method >= 0)
            editor.SetDatum(EditorsTestDatum("D", c.method, {25, -141, -78.5, 4e-16, 1.23456789012345678, 6e-16, 1.0}));
        // Neither a row nor Qt's -1 for no selection, so a step that never ran cannot pass for a
        // result.
        int shownType = -2;
        QStringList types;
        bool enabledAfter[7] = {};
        const int result = RunDialog(editor, [&](QDialog& d) {
            auto* type = Control<QComboBox>(d, 2011);
            shownType = type->currentIndex();
            for (int i = 0; i < type->count(); ++i)
                types << type->itemText(i);
            if (c.chooseType >= 0)
                Choose(d, 2011, c.chooseType);
            // Read after the type was chosen and before OK, since it is the choice that switches
            // the last four fields.
            for (int i = 0; i < 7; ++i)
                enabledAfter[i] = Enabled(d, kEditorParamIds[i]);
            Click(d, 1);
        });
        EXPECT_EQ(result, 1);
        EXPECT_EQ(types, (QStringList{"3 параметра", "7 параметров"}));
        EXPECT_EQ(shownType, c.shownType);
        CDatum* out = editor.GetDatum();
        EXPECT_EQ(out->GetMethod(), c.methodAfter);
        for (int i = 0; i < 3; ++i)
            EXPECT_TRUE(enabledAfter[i]);
        for (int i = 3; i < 7; ++i)
            EXPECT_EQ(enabledAfter[i], c.lastFourEnabled) << i;
        if (c.method >= 0) {
            // Hidden values stay; what opens is rounded to 15 decimals, below 5e-16 to 0.
            EXPECT_EQ(out->GetParam(0), 25.0);
            EXPECT_EQ(out->GetParam(3), 0.0);
            EXPECT_EQ(out->GetParam(4), 1.234567890123457);
            EXPECT_EQ(out->GetParam(5), 0.000000000000001);
            EXPECT_EQ(out->GetParam(6), 1.0);
        }
    }
}

TEST_F(RecordEditors, DatumFieldsWriteTheWorkingCopyAndCancelGivesTheDefault)
{
    CEditDatum editor(Kor());
    QString shown;
    int result = RunDialog(editor, [&](QDialog& d) {
        Type(d, 2009, "Мой датум");
        Type(d, 2014, "-141.5");
        Type(d, 2019, "abc");
        // Leading blanks are skipped and reading stops at the first character that does not fit,
        // so this gives 700; "abc" above gives 0.
        Type(d, 2012, "  7e2xyz");
        shown = TextOf(d, 2013);
        Click(d, 1);
    });
    ASSERT_EQ(result, 1);
    EXPECT_EQ(shown, "0.000000000000000");
    EXPECT_EQ(editor.GetDatum()->GetName(), "Мой датум");
    EXPECT_EQ(editor.GetDatum()->GetParam(0), 700.0);
    EXPECT_EQ(editor.GetDatum()->GetParam(1), -141.5);
    EXPECT_EQ(editor.GetDatum()->GetParam(6), 0.0);

    // Cancel, Esc and the close box end with 2 and a fresh default working copy.
    for (int way = 0; way < 3; ++way) {
        CEditDatum cancelled(Kor());
        // Name, method and parameters all differ from the defaults expected below, so a working
        // copy left over from loading or typing would show.
        cancelled.SetDatum(EditorsTestDatum("X", 1, {1, 2, 3}));
        result = RunDialog(cancelled, [&](QDialog& d) {
            Type(d, 2009, "changed");
            if (way == 0)
                Click(d, 2);
            else if (way == 1)
                QTest::keyClick(&d, Qt::Key_Escape);
            else
                d.close();
        });
        EXPECT_EQ(result, 2) << way;
        EXPECT_EQ(cancelled.GetDatum()->GetName(), "");
        EXPECT_EQ(cancelled.GetDatum()->GetMethod(), 2);
        EXPECT_EQ(cancelled.GetDatum()->GetParam(0), 0.0);
    }
}

TEST_F(RecordEditors, SpheroidAndMeridianShowTheirOwnUnitSoOpenAndOkChangeNothing)
{
    struct Case {
        const char* what;
        double axis;
        int unit;
        const char* shownAxis;
        int shownRow;   // -1: no unit selected
    };
    // Expected rows are looked up by unit code instead of written as numbers, so the order of the
    // unit table is free to change. Code 4242 has no row and must still survive OK.
    const Case cases[] = {
        {"metres", 6378245.0, 9001, "6378245.000000000000000", fnc_UOM::GetUomIndex(9001)},
        {"Clarke 1880 in international feet", 20926202.0, 9002, "20926202.000000000000000", fnc_UOM::GetUomIndex(9002)},
        {"an angle unit, as the table allows", 2.5, 9102, "2.500000000000000", fnc_UOM::GetUomIndex(9102)},
        {"a unit outside the table", 1000.0, 4242, "1000.000000000000000", -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CGeoInfo info(nullptr);
        std::unique_ptr<CSpheroid> original(info.GetGeoProjection()->GetSpheroid()->Clone());
        original->SetName("S");
        original->SetUnit(c.unit);
        original->SetSemiMajor(c.axis);
        original->SetInvFlattening(293.46630765562986);
        CEditSpheroid editor(Kor());
        // The editor takes ownership of a clone; the original stays untouched here for the
        // comparison after OK.
        editor.SetSpheroid(std::unique_ptr<CSpheroid>(original->Clone()));
        QString axis;
        int row = -2;
        int rows = 0;
        ASSERT_EQ(RunDialog(editor,
                            [&](QDialog& d) {
                                axis = TextOf(d, 2029);
                                row = Control<QComboBox>(d, 7024)->currentIndex();
                                rows = Control<QComboBox>(d, 7024)->count();
                                Click(d, 1);
                            }),
                  1);
        EXPECT_EQ(axis, c.shownAxis);
        EXPECT_EQ(row, c.shownRow);
        EXPECT_EQ(rows, fnc_UOM::GetCountUom());
        EXPECT_EQ(editor.GetSpheroid()->GetUnit(), c.unit);
        // Compared exactly and in the record's own unit: a trip through metres and back could
        // change the last digits.
        EXPECT_EQ(editor.GetSpheroid()->GetSemiMajor(c.unit), c.axis);
        // Doubles near 293 lie about 5.7e-14 apart, so this tolerance in effect asks for the same
        // value.
        EXPECT_NEAR(editor.GetSpheroid()->GetInvFlattening(), 293.46630765562986, 1e-15);
        EXPECT_TRUE(editor.GetSpheroid()->IsEqual(original.get(), 0));
    }

    // Choosing another unit changes the code only; the number then means the new unit.
    CEditSpheroid feet(Kor());
    ASSERT_EQ(RunDialog(feet,
                        [&](QDialog& d) {
                            // The number is typed before the unit is chosen, so a conversion on
                            // choosing would alter it. 20926202 ft times 0.3048 gives the
                            // 6378306.3696 m checked below.
                            Type(d, 2029, "20926202");
                            Choose(d, 7024, fnc_UOM::GetUomIndex(9002));
                            Click(d, 1);
                        }),
              1);
    EXPECT_EQ(feet.GetSpheroid()->GetUnit(), 9002);
    EXPECT_EQ(feet.GetSpheroid()->GetSemiMajor(9002), 20926202.0);
    EXPECT_NEAR(feet.GetSpheroid()->GetSemiMajor(9001), 6378306.3696, 1e-3);

    // Paris in grads keeps its longitude; cancel gives the default meridian in degrees.
    CGeoInfo info(nullptr);
    std::unique_ptr<CPrimeMeridian> paris(info.GetGeoProjection()->GetPrimeMeridian()->Clone());
    paris->SetName("Paris");
    paris->SetUnit(9105);
    paris->SetLongitude(2.5969213);
    CEditPrimeMeridian meridian(Kor());
    meridian.SetPrimeMeridian(std::unique_ptr<CPrimeMeridian>(paris->Clone()));
    QString longitude;
    ASSERT_EQ(RunDialog(meridian,
                        [&](QDialog& d) {
                            longitude = TextOf(d, 7023);
                            Click(d, 1);
                        }),
              1);
    EXPECT_EQ(longitude, "2.596921300000000");
    EXPECT_EQ(meridian.GetPrimeMeridian()->GetLongitude(9105), 2.5969213);
    EXPECT_TRUE(meridian.GetPrimeMeridian()->IsEqual(paris.get(), 0));

    CEditPrimeMeridian cancelled(Kor());
    // Loaded in grads under a name, so the empty name and unit 9102 after cancelling can come from
    // the default alone.
    cancelled.SetPrimeMeridian(std::unique_ptr<CPrimeMeridian>(paris->Clone()));
    EXPECT_EQ(RunDialog(cancelled, [](QDialog& d) { Click(d, 2); }), 2);
    EXPECT_EQ(cancelled.GetPrimeMeridian()->GetName(), "");
    EXPECT_EQ(cancelled.GetPrimeMeridian()->GetUnit(), 9102);
    EXPECT_EQ(cancelled.GetPrimeMeridian()->GetLongitude(9102), 0.0);
}
