#pragma once
// What the items of line, polygon and marker styles have in common: a type, a colour and a word
// of flags whose bits fix values against a style's bulk changes and a caller's overrides; line
// and polygon items add a width. COV_StyleItem and COV_StyleItemWidth declare that contract for
// the kinds' interfaces, and COV_StyleKindItem and COV_StyleOwnedItem the members the kinds'
// interfaces start with; CStyleItemValues and CStyleItemWidthValues implement the contract once
// over a kind's own fields.
//
// The bits differ between the kinds (the stored flag words do), so each kind names its own, with
// the fields that hold the values and what an item runs after a change, in a small description:
//
//   struct Values {
//       static constexpr uint32_t kColourFixed = ..., kWidthFixed = ...;  // the kind's bits
//       static constexpr auto colour = &DATA::..., width = ..., flags = ...;  // member pointers
//       static constexpr auto changed = &Face::...;  // what a set value runs (virtual)
//   };

#include <cstddef>
#include <cstdint>

class CKOR;

class COV_StyleItem {
public:
    // Null buffer: the record's size. Writing and reading take at most `length` bytes and give 0
    // when the record does not fit or (reading) holds a value no item can have.
    virtual int Serialize(CKOR* kor, void* buffer, int read, int param, size_t length) = 0;
    virtual int GetType() = 0;
    virtual uint32_t GetColor() = 0;
    virtual uint32_t GetFlags() = 0;
    virtual void SetColor(uint32_t colour) = 0;
    virtual bool IsColorFixed() = 0;
    virtual void SetColorIfFree(uint32_t colour) = 0;
    virtual void SetFlags(uint32_t mask) = 0;
    virtual void ToggleFlags(uint32_t mask) = 0;
    virtual void ClearFlags(uint32_t mask) = 0;
    // A style's size went from `from` to `to`: the item scales its own by the ratio.
    virtual void ScaleRatio(double from, double to) = 0;

protected:
    virtual ~COV_StyleItem() = default;
};

class COV_StyleItemWidth : public COV_StyleItem {
public:
    virtual void SetWidth(double width) = 0;
    virtual bool IsWidthFixed() = 0;
    virtual void SetWidthIfFree(double width) = 0;
    // Does nothing to an item whose width is fixed.
    virtual void ScaleWidth(double factor) = 0;

protected:
    ~COV_StyleItemWidth() override = default;
};

// What every kind's item interface declares first after its contract (`Contract`: the colour and
// flags, with the width for line and polygon items): a copy of the item for another style of its
// kind (`Owner`). Copying an interface copies nothing; it holds no values.
template <class Item, class Owner, class Contract>
class COV_StyleKindItem : public Contract {
public:
    COV_StyleKindItem() = default;
    COV_StyleKindItem(const COV_StyleKindItem&) = default;
    COV_StyleKindItem& operator=(const COV_StyleKindItem&) { return *this; }

    virtual Item* Clone(Owner* owner) = 0;

protected:
    ~COV_StyleKindItem() override = default;
};

// Line and polygon items, which their style makes and destroys, go on with the item's end and the
// binding of the styles it refers to in its owner's set.
template <class Item, class Owner>
class COV_StyleOwnedItem : public COV_StyleKindItem<Item, Owner, COV_StyleItemWidth> {
public:
    virtual void Destroy(bool teardown) = 0;
    virtual void BindStyle(CKOR* kor) = 0;

protected:
    ~COV_StyleOwnedItem() override = default;
};

// The colour and flags part over the item `Self` (which derives from this) with the description
// `Values`. A kind whose fields are not public makes this its friend.
template <class Self, class Face, class Values>
class CStyleItemValues : public virtual Face {
public:
    uint32_t GetColor() override { return Item().*Values::colour; }
    uint32_t GetFlags() override { return Item().*Values::flags; }
    void SetColor(uint32_t colour) override
    {
        Item().*Values::colour = colour;
        Changed();
    }
    bool IsColorFixed() override { return (Item().*Values::flags & Values::kColourFixed) != 0; }
    void SetColorIfFree(uint32_t colour) override
    {
        if (!IsColorFixed())
            SetColor(colour);
    }
    void SetFlags(uint32_t mask) override { Item().*Values::flags |= mask; }
    void ToggleFlags(uint32_t mask) override { Item().*Values::flags ^= mask; }
    void ClearFlags(uint32_t mask) override { Item().*Values::flags &= ~mask; }

protected:
    Self& Item() { return static_cast<Self&>(*this); }
    void Changed() { (Item().*Values::changed)(); }
    // Sets one of the kind's own values and runs what follows every change, as the shared
    // setters do (a line item updates, a polygon item makes its pens and brushes again).
    template <class T>
    void SetValue(T& field, T value)
    {
        field = value;
        Changed();
    }
};

// Adds the width to the colour and flags part.
template <class Self, class Face, class Values>
class CStyleItemWidthValues : public CStyleItemValues<Self, Face, Values> {
    using Base = CStyleItemValues<Self, Face, Values>;

public:
    void SetWidth(double width) override
    {
        Base::Item().*Values::width = width;
        Base::Changed();
    }
    bool IsWidthFixed() override { return (Base::Item().*Values::flags & Values::kWidthFixed) != 0; }
    void SetWidthIfFree(double width) override
    {
        if (!IsWidthFixed())
            SetWidth(width);
    }
    void ScaleWidth(double factor) override
    {
        if (IsWidthFixed())
            return;
        Base::Item().*Values::width *= factor;
        Base::Changed();
    }
    void ScaleRatio(double from, double to) override { ScaleWidth(to / from); }
};
