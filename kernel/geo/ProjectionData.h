#pragma once
// ICarg_PROJECTION_DATA: the argument object of the command "ManagerProjections". A caller that
// wants the user to choose a coordinate system runs the command with one; on OK the command
// leaves a copy of the chosen projection in it. The projections plug-in implements it.

#include "context/Arguments.h"

class CGeoProjection;

class ICarg_PROJECTION_DATA : public Ckor_Arguments {
public:
    // The projection held, still owned by the argument object; null when nothing was chosen.
    virtual CGeoProjection* GetProjection() = 0;
    // Deletes the projection held and keeps a clone of the given one.
    virtual void SetProjection(CGeoProjection* projection) = 0;
};
