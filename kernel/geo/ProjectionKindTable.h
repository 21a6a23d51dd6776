#pragma once
// The projection kinds by code (a projection's type, 0 to 90): the class each code names and
// the factory that builds it. The table of names is fixed here; each family of kinds, one source
// file under geo/kinds/, enters the factories of its classes when the library loads:
//
//     const ProjectionKindRegistrar kRegistrar{
//         {1, "TransformerProjTRANSVERSEMERCATOR", &MakeProjectedKind<TransformerProjTRANSVERSEMERCATOR>},
//     };
//
// A code whose family is not built yet builds no transformer.

#include <initializer_list>
#include <new>

class CGeoInfo;
class CGeoTransformerManager;
class Transformer;

using ProjectedTransformerFactory = Transformer* (*)(CGeoInfo* geoInfo, CGeoTransformerManager* manager);

namespace ProjectionKindTable {

constexpr int kKindCount = 91;

// The class that a code names; null outside 0 to 90.
const char* ClassName(int code);
// The factory entered for a code; null outside 0 to 90 or while the code's family is not built.
ProjectedTransformerFactory Factory(int code);
// Enters a factory. Refused (false, with a line on standard error) when the code is outside
// the table, the class name is not the one the code names, or the code already has a factory.
bool Register(int code, const char* className, ProjectedTransformerFactory factory);

}  // namespace ProjectionKindTable

// The factory of a kind class whose constructor cannot refuse the record; null when memory is
// exhausted.
template <class Kind>
Transformer* MakeProjectedKind(CGeoInfo* geoInfo, CGeoTransformerManager* manager)
{
    return new (std::nothrow) Kind(geoInfo, manager);
}

// The factory of a kind class that can refuse its record, or run out of memory for its
// constants: such a class answers Usable() false and the factory gives null.
template <class Kind>
Transformer* MakeUsableProjectedKind(CGeoInfo* geoInfo, CGeoTransformerManager* manager)
{
    Kind* kind = new (std::nothrow) Kind(geoInfo, manager);
    if (kind != nullptr && !kind->Usable()) {
        delete kind;
        return nullptr;
    }
    return kind;
}

// Enters the kinds of one family; a family file holds one as a namespace-scope constant.
struct ProjectionKindRegistrar {
    struct Entry {
        int code;
        const char* className;
        ProjectedTransformerFactory factory;
    };
    ProjectionKindRegistrar(std::initializer_list<Entry> entries);
};
