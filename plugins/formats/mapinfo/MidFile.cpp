/*
 * Splits a delimited line into fields and joins fields back into a line, on top of CTextFile's
 * bytes and lines. Reading and building share m_fields, so SetField after ReadRecord edits the
 * record just read. WriteRecord sends that record out and leaves m_fields empty for the next one.
 */
#include "MidFile.h"

void CMidFile::ReadRecord()
{
    // The field strings are reused from record to record.
    size_t used = 0;
    auto field = [&]() -> std::string& {
        if (used == m_fields.size())
            m_fields.emplace_back();
        std::string& f = m_fields[used];
        return f;
    };
    std::string* current = &field();
    current->clear();
    bool quoted = false;
    for (;;) {
        const int c = NextByte();
        if (c < 0)
            break;
        if (c == '\n')
            break;
        if (c == '\r') {
            // CR LF is one line end.
            const int next = NextByte();
            if (next >= 0 && next != '\n')
                UnreadByte();
            break;
        }
        if (c == '"') {
            quoted = !quoted;
        } else if (c == static_cast<unsigned char>(m_delimiter) && !quoted) {
            // The pointer is taken anew because emplace_back may move the strings. With ',' as
            // delimiter, a,"b,c",d gives three fields: a, "b,c" and d.
            ++used;
            current = &field();
            current->clear();
            continue;
        }
        *current += static_cast<char>(c);
    }
    // Drops fields left over from a longer record: after one of five fields, a record that ends
    // with used at 2 keeps three.
    m_fields.resize(used + 1);
}

void CMidFile::FirstRecord()
{
    Rewind();
    ReadRecord();
}

void CMidFile::NextRecord()
{
    ReadRecord();
}

std::string CMidFile::GetField(int i) const
{
    if (i < 0 || static_cast<size_t>(i) >= m_fields.size())
        return {};
    return m_fields[static_cast<size_t>(i)];
}

void CMidFile::SetField(int i, const std::string& text)
{
    if (i < 0)
        return;
    if (static_cast<size_t>(i) >= m_fields.size())
        m_fields.resize(static_cast<size_t>(i) + 1);
    m_fields[static_cast<size_t>(i)] = text;
}

int CMidFile::WriteRecord()
{
    m_line.clear();
    for (size_t i = 0; i < m_fields.size(); ++i) {
        if (i)
            m_line += m_delimiter;
        m_line += m_fields[i];
    }
    m_fields.clear();
    return WriteLine(m_line);
}

int CMidFile::Close()
{
    m_fields.clear();
    m_line.clear();
    return CTextFile::Close();
}
