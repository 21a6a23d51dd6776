#include "geo/ProjectionsClassifier.h"

// The interface carries no data: its special members exist so that implementations in other
// modules can copy and destroy through it.
IProjectionsClassifier::IProjectionsClassifier() = default;
IProjectionsClassifier::IProjectionsClassifier(const IProjectionsClassifier&) = default;
IProjectionsClassifier::~IProjectionsClassifier() = default;
IProjectionsClassifier& IProjectionsClassifier::operator=(const IProjectionsClassifier&) = default;
