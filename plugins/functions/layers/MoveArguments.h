#pragma once
// The argument objects with which the move tool runs "MoveSelectLayer com" and
// "MoveVectorLayerCom". They live on the tool's stack for the length of the run: the receiving
// command must not keep them.

#include "context/Arguments.h"

class Ckor_Document;
class Ckor_Vector;

class Carg_MOVE_SELECT_LAYER_DATA : public Ckor_Arguments {
public:
    Ckor_Document* document = nullptr;
    int layerIndex = -1;
    double dx = 0.0;
    double dy = 0.0;
    double dz = 0.0;
};

class Carg_MOVE_VECTOR_LAYER_DATA : public Ckor_Arguments {
public:
    Ckor_Vector* vector = nullptr;
    double dx = 0.0;
    double dy = 0.0;
    double dz = 0.0;
};
