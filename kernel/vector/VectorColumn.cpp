#include "vector/VectorColumn.h"

#include <algorithm>
#include <stdexcept>

int CVectorColumn::GetSize() const
{
    switch (type) {
    case 1:
        return TextWidth() + 1;
    case 2:
        return 1;
    case 3:
    case 4:
        return 2;
    case 5:
    case 6:
    case 7:
    case 11:
        return 4;
    case 8:
    case 9:
        return 8;
    case 10:
        return 6;
    default:
        return 0;
    }
}

int CVectorColumn::TextWidth() const
{
    return std::clamp(width, 0, kMaxTextColumnSize);
}

bool CVectorColumn::operator==(const CVectorColumn& other) const
{
    if (name != other.name || type != other.type)
        return false;
    if ((type == 1 || type == 9) && width != other.width)
        return false;
    if (type == 9 && decimals != other.decimals)
        return false;
    return true;
}

namespace {

void CheckColumnIndex(int index)
{
    if (index < 0)
        throw std::out_of_range("column index");
}

}  // namespace

CVectorColumn* Ckor_VectorColumns::Get(int index)
{
    CheckColumnIndex(index);
    if (index >= GetSize())
        return nullptr;
    return &m_columns[static_cast<size_t>(index)];
}

int Ckor_VectorColumns::Add(const CVectorColumn* column)
{
    if (!column)
        return -1;
    m_columns.push_back(*column);
    RecalcOffsets();
    return GetSize() - 1;
}

void Ckor_VectorColumns::Remove(int index)
{
    CheckColumnIndex(index);
    if (index >= GetSize())
        return;
    m_columns.erase(m_columns.begin() + index);
    RecalcOffsets();
}

void Ckor_VectorColumns::Set(int index, const CVectorColumn* column)
{
    CheckColumnIndex(index);
    if (index >= GetSize() || !column)
        return;
    m_columns[static_cast<size_t>(index)] = *column;
    RecalcOffsets();
}

void Ckor_VectorColumns::RecalcOffsets()
{
    m_offsets.resize(m_columns.size());
    int64_t offset = 0;
    for (size_t i = 0; i < m_columns.size(); ++i) {
        m_offsets[i] = offset;
        offset += m_columns[i].GetSize();
    }
    m_rowSize = offset;
}

int64_t CVectorColumns::GetOffset(int index) const
{
    CheckColumnIndex(index);
    return index < GetSize() ? m_offsets[static_cast<size_t>(index)] : 0;
}

void CVectorColumns::RemoveAll()
{
    m_columns.clear();
    RecalcOffsets();
}

void CVectorColumns::CopyFrom(const Ckor_VectorColumns& other)
{
    if (&other == this)
        return;
    m_columns = other.m_columns;
    RecalcOffsets();
}

bool CVectorColumns::IsEqual(const Ckor_VectorColumns& other) const
{
    return m_columns == other.m_columns;
}

int Ckor_VectorColumns::Find(const std::string& name) const
{
    for (size_t i = 0; i < m_columns.size(); ++i)
        if (m_columns[i].name == name)
            return static_cast<int>(i);
    return -1;
}

namespace ov {

void WidenColumn(CVectorColumn& t, const CVectorColumn& s)
{
    const int st = s.type;
    auto text = [&t](int width) {
        t.type = 1;
        t.width = width;
    };
    auto decimal = [&t, &s]() {
        t.type = 9;
        t.width = s.width;
        t.decimals = s.decimals;
    };
    switch (t.type) {
    case 1:
        t.width = st == 1 ? std::max(t.width, s.width) : std::max(t.width, 32);
        return;
    case 2:
        if (st == 1)
            text(std::max(s.width, 3));
        else if (st >= 3 && st <= 8)
            t.type = st;
        else if (st == 9)
            decimal();
        else if (st == 10)
            text(10);
        return;
    case 3:
        if (st == 1)
            text(std::max(s.width, 5));
        else if (st >= 4 && st <= 8)
            t.type = st;
        else if (st == 9)
            decimal();
        else if (st == 10)
            text(10);
        return;
    case 4:
        if (st == 1)
            text(std::max(s.width, 6));
        else if (st == 5)
            t.type = 6;
        else if (st >= 6 && st <= 8)
            t.type = st;
        else if (st == 9)
            decimal();
        else if (st == 10)
            text(10);
        return;
    case 5:
    case 6:
    case 7:
        if (st == 1)
            text(std::max(s.width, 32));
        else if (st > t.type && st <= 8)
            t.type = st;
        else if (st == 9)
            decimal();
        else if (st == 10)
            text(32);
        return;
    case 8:
    case 9:
        if (st == 1) {
            text(std::max(s.width, 32));
            t.decimals = 0;
        } else if (st == 10) {
            text(32);
            t.decimals = 0;
        }
        return;
    case 10:
        // A text column meeting a date keeps at least its own width, as every other text does.
        text(st == 1 ? std::max(s.width, 10) : 32);
        return;
    case 11:
        if (st == 1)
            text(std::max(s.width, 1));
        else if (st >= 2 && st <= 8)
            t.type = st;
        else if (st == 9)
            decimal();
        else if (st == 10)
            text(10);
        return;
    default:
        return;
    }
}

void MergeColumns(Ckor_VectorColumns& target, Ckor_VectorColumns& source)
{
    for (int i = 0; i < source.GetSize(); ++i) {
        const CVectorColumn* column = source.Get(i);
        const int found = target.Find(column->name);
        if (found < 0)
            target.Add(column);
        else if (*target.Get(found) != *column)
            WidenColumn(*target.Get(found), *column);
    }
}

}  // namespace ov
