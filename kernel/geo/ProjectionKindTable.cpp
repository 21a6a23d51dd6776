/*
 * Maps a projection code to a fixed class name and to the factory registered for it. The names are
 * compiled in, while the factories arrive at run time through registrar objects, whose constructor
 * hands its entries one by one to the registration function. An entry is accepted only if its name
 * matches the one listed for its code, which catches a code paired with the wrong class. Both
 * tables are indexed directly by code, so the position of a name in the list is its code, and
 * inserting or reordering names would renumber the kinds after that point.
 */
#include "geo/ProjectionKindTable.h"

#include <cstdio>
#include <cstring>

namespace {

// The class of every code. Codes 86 and 90 both build the Wagner I class.
const char* const kClassNames[ProjectionKindTable::kKindCount] = {
    "TransformerProjUTM",                                // 0
    "TransformerProjTRANSVERSEMERCATOR",                 // 1
    "TransformerProjMERCATOR",                           // 2
    "TransformerProjOBLIQUEMERCATOR_HOTINE",             // 3
    "TransformerProjALBERSEQUALAREA",                    // 4
    "TransformerProjLAMBERTEQUALAREACONIC",              // 5
    "TransformerProjAZIMUTHALEQUIDISTANT",               // 6
    "TransformerProjBIPOLARCONICOFWESTERNHEMISPHERE",    // 7
    "TransformerProjBONNE",                              // 8
    "TransformerProjCASSINI",                            // 9
    "TransformerProjCENTRALCYLINDRICAL",                 // 10
    "TransformerProjEQUALAREACYLINDRICAL",               // 11
    "TransformerProjCOLLIGNON",                          // 12
    "TransformerProjCRASTERPARABOLIC",                   // 13
    "TransformerProjECKERT_I",                           // 14
    "TransformerProjECKERT_II",                          // 15
    "TransformerProjECKERT_III",                         // 16
    "TransformerProjPUTNINS_P1",                         // 17
    "TransformerProjWAGNER_VI",                          // 18
    "TransformerProjKAVRAISKY_VII",                      // 19
    "TransformerProjECKERT_IV",                          // 20
    "TransformerProjECKERT_V",                           // 21
    "TransformerProjEQUIDISTANTCYLINDRICAL",             // 22
    "TransformerProjEQUIDISTANTCONIC",                   // 23
    "TransformerProjFAHEY",                              // 24
    "TransformerProjFOUCAUTSINUSOIDAL",                  // 25
    "TransformerProjGALL",                               // 26
    "TransformerProjGENERALSINUSOIDALSERIES",            // 27
    "TransformerProjSINUSOIDAL",                         // 28
    "TransformerProjECKERT_VI",                          // 29
    "TransformerProjMCBRYDETHOMASFLATPOLARSINUSOIDAL",   // 30
    "TransformerProjGNOMONIC",                           // 31
    "TransformerProjHATANOASYMMETRICALEQUALAREA",        // 32
    "TransformerProjINTERNATIONALMAPOFTHEWORLDPOLYCONIC",   // 33
    "TransformerProjLABORDE",                            // 34
    "TransformerProjLAMBERTAZIMEQUALAREA",               // 35
    "TransformerProjLAMBERTCONFCONIC",                   // 36
    "TransformerProjLOXIMUTHAL",                         // 37
    "TransformerProjSPACEOBLIQUEFORLANDSAT",             // 38
    "TransformerProjMCBRYDETHOMASFLATPOLESINE",          // 39
    "TransformerProjMCBRIDETHOMASFLATPOLARPARABOLIC",    // 40
    "TransformerProjMCBRYDETHOMASFLATPOLARQUARTIC",      // 41
    "TransformerProjMILLERCYLINDRICAL",                  // 42
    "TransformerProjMILLEROBLATEDSTEREOGRAPHIC",         // 43
    "TransformerProjLEEOBLATEDSTEREOGRAPHIC",            // 44
    "TransformerProjMODSTEREOGRAPHICSOF48US",            // 45
    "TransformerProjMODSTEREOGRAPHICSOFALASKA",          // 46
    "TransformerProjMODSTEREOGRAPHICSOF50US",            // 47
    "TransformerProjMOLLWEIDE",                          // 48
    "TransformerProjWAGNER_IV",                          // 49
    "TransformerProjWAGNER_V",                           // 50
    "TransformerProjNELL",                               // 51
    "TransformerProjNELLHAMMER",                         // 52
    "TransformerProjNEARSIDEDPERSPECTIVE",               // 53
    "TransformerProjTILTEDPERSPECTIVE",                  // 54
    "TransformerProjNEWZEALANDMAPGRID",                  // 55
    "TransformerProjOBLIQUECYLINDRICALEQUALAREA",        // 56
    "TransformerProjOBLATEDEQUALAREA",                   // 57
    "TransformerProjORTHOGRAPHIC",                       // 58
    "TransformerProjPOLYCONIC",                          // 59
    "TransformerProjPUTNINS_P2",                         // 60
    "TransformerProjPUTNINS_P3",                         // 61
    "TransformerProjPUTNINS_P3P",                        // 62
    "TransformerProjPUTNINS_P4P",                        // 63
    "TransformerProjWERENSKIOLD_I",                      // 64
    "TransformerProjPUTNINS_P5",                         // 65
    "TransformerProjPUTNINS_P5P",                        // 66
    "TransformerProjPUTNINS_P6",                         // 67
    "TransformerProjPUTNINS_P6P",                        // 68
    "TransformerProjROBINSON",                           // 69
    "TransformerProjTISSOT",                             // 70
    "TransformerProjMURDOCH_I",                          // 71
    "TransformerProjMURDOCH_II",                         // 72
    "TransformerProjMURDOCH_III",                        // 73
    "TransformerProjEULER",                              // 74
    "TransformerProjVITKOVSKY_I",                        // 75
    "TransformerProjSWISSOBLIQUEMERCATOR",               // 76
    "TransformerProjSTEREOGRAPHIC",                      // 77
    "TransformerProjUNIVERSALPOLARSTEREOGRAPHIC",        // 78
    "TransformerProjKAVRAISKY_V",                        // 79
    "TransformerProjQUARTICAUTHALIC",                    // 80
    "TransformerProjMCBRYDETHOMASFLATPOLARSINE",         // 81
    "TransformerProjFOUCAUT",                            // 82
    "TransformerProjTRANSVERSECYLINDRICALEQUALAREA",     // 83
    "TransformerProjTWOPOINTEQUIDISTANT",                // 84
    "TransformerProjURMAEVFLATPOLARSINUSOIDAL",          // 85
    "TransformerProjWAGNER_I",                           // 86
    "TransformerProjVANDERGRINTEN",                      // 87
    "TransformerProjWAGNER_II",                          // 88
    "TransformerProjWAGNER_III",                         // 89
    "TransformerProjWAGNER_I",                           // 90
};

// Filled while the library's static objects are constructed, read-only afterwards.
ProjectedTransformerFactory* Factories()
{
    // Being local to the function, the array is set up on the first call, so a registrar in
    // another source file can use it whatever order static objects are constructed in. At
    // namespace scope it would need care to be ready in time. The empty braces make each slot
    // null, which is how an unregistered code is recognised.
    static ProjectedTransformerFactory factories[ProjectionKindTable::kKindCount] = {};
    return factories;
}

// Guards the direct indexing of both tables. Valid codes run from 0 to kKindCount - 1, so a
// record's kind of -1 is rejected here, as is kKindCount itself.
bool InTable(int code)
{
    return code >= 0 && code < ProjectionKindTable::kKindCount;
}

}  // namespace

namespace ProjectionKindTable {

// Returns a pointer to a string literal, which lives as long as the program and must not be freed.
// A name is returned even if no factory has been registered for the code.
const char* ClassName(int code)
{
    return InTable(code) ? kClassNames[code] : nullptr;
}

// Null has two meanings here: the code is outside the table, or it is inside but nothing has
// registered for it. ClassName tells them apart, since it is null for the first and gives the name
// for the second. Callers must test the result before calling it.
ProjectedTransformerFactory Factory(int code)
{
    return InTable(code) ? Factories()[code] : nullptr;
}

// Fills one empty slot or changes nothing. The first registration of a code wins: a second one is
// refused even when it brings the same factory.
bool Register(int code, const char* className, ProjectedTransformerFactory factory)
{
    // The order of the tests matters: the range check must precede both table reads, and the null
    // check must precede strcmp. Names are compared by content, so equal text at another address
    // matches. For example, "TransformerProjWAGNER_I" is accepted for 86 and again for 90, because
    // each code has its own slot, but is refused for 88, which lists "TransformerProjWAGNER_II".
    if (!InTable(code) || className == nullptr || std::strcmp(className, kClassNames[code]) != 0 ||
        factory == nullptr || Factories()[code] != nullptr) {
        // The placeholder keeps a null name from reaching %s, which would be undefined behaviour.
        std::fprintf(stderr, "projection kind %d refused for %s\n", code, className ? className : "(none)");
        return false;
    }
    Factories()[code] = factory;
    return true;
}

}  // namespace ProjectionKindTable

// Does all its work in the constructor, so defining a static object of this type is enough to
// register a group of codes. The result of each registration is dropped: a refused entry leaves
// only the message on stderr, and the entries after it are still tried.
ProjectionKindRegistrar::ProjectionKindRegistrar(std::initializer_list<Entry> entries)
{
    for (const Entry& entry : entries)
        ProjectionKindTable::Register(entry.code, entry.className, entry.factory);
}
