#pragma once
// Base of every command's argument object. Plug-ins derive their argument interfaces and
// classes from it and make them in the command's argument factory.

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
};
