#pragma once
// Base of every command's argument object. Plug-ins derive their argument interfaces and
// classes from it and make them in the command's argument factory.

#include <cstddef>
#include <string>

class Ckor_Arguments {
public:
    Ckor_Arguments() = default;
    Ckor_Arguments(const Ckor_Arguments&) = default;
    Ckor_Arguments& operator=(const Ckor_Arguments&) = default;
    virtual ~Ckor_Arguments();
    // The number of bytes Serialize writes; called with a null buffer and 0.
    virtual int GetSerializeSize(void* buffer, int read);
    // read 0 writes the arguments into the buffer, 1 reads them back; returns the byte count.
    virtual int Serialize(void* buffer, int read);
    // A text of the arguments.
    virtual std::string ToString();
    // Reads the arguments back from a stored record of `size` bytes (a macro item's bytes, as
    // Serialize wrote them), never past its end. Returns 1 when the record was read whole and
    // the object now holds its values, 0 when the record is refused (too short, a count that
    // runs past its end, a value out of range); a refused record leaves the object usable and
    // the command is not run with it. The base refuses every record: an object that stores
    // arguments reads them with a bounded reader (platform/ByteIO.h).
    virtual int ReadRecord(const void* data, size_t size);
};
