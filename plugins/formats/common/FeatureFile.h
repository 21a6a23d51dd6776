#pragma once
// One open vector feature file of a format plug-in (DXF, MIF/MID). The plug-in's entry points
// drive the file only through these eight operations; each format supplies all of them, and a
// format with no use for one supplies an operation that does nothing.
//
// Calling order. Reading: ReadHeader, BeginData, then while IsEnd is 0: ReadObject, use the
// record, NextObject; finally Reset. Writing: WriteHeader, one WriteObject per object, Reset.
//
// The object record that ReadObject answers and WriteObject takes is the format's own; the
// base does not know its type and callers cast it to the format's record.

class CFeatureFile {
public:
    CFeatureFile(const CFeatureFile&) = delete;
    CFeatureFile& operator=(const CFeatureFile&) = delete;

    // Opens the file and reads everything before the objects; 1, or 0 with nothing left open.
    virtual int ReadHeader(const char* path) = 0;
    // Creates the file (and the format's companion files) and writes the header; 1 or 0.
    virtual int WriteHeader(const char* path) = 0;
    // Frees the current record and everything read or built; the object may be used again.
    virtual void Reset() = 0;
    // Positions at the first object and sets the progress to 0.
    virtual void BeginData() = 0;
    // Moves to the next object and updates the progress.
    virtual void NextObject() = 0;
    // Nonzero when no current object remains; no side effect.
    virtual int IsEnd() const = 0;
    // The current object's record, owned by the file object, or null.
    virtual void* ReadObject() = 0;
    // Appends one object record to the open output; nonzero when written.
    virtual int WriteObject(void* record) = 0;

protected:
    CFeatureFile() = default;
    // Not virtual: objects are created and destroyed through their concrete class, and a
    // delete through the base does not compile.
    ~CFeatureFile() = default;
};
