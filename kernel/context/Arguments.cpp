/*
 * Neutral defaults: a derived class that overrides none of them reports zero bytes, writes nothing
 * and gives empty text.
 */
#include "context/Arguments.h"

Ckor_Arguments::~Ckor_Arguments() = default;

int Ckor_Arguments::GetSerializeSize(void*, int)
{
    return 0;
}

int Ckor_Arguments::Serialize(void*, int)
{
    return 0;
}

std::string Ckor_Arguments::ToString()
{
    return {};
}

int Ckor_Arguments::ReadRecord(const void*, size_t)
{
    return 0;
}
