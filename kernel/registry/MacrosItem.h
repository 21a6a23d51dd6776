#pragma once
// One recorded command call of a macro: the command key, its caption at recording time, a
// flag word and the argument object's serialised bytes.
//
// Flat record, little-endian, texts without terminator:
//   i32 flags; i32 caption length n; n bytes; i32 key length m; m bytes;
//   i32 argument byte count k; k bytes.                       Total 16 + n + m + k.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "registry/Macros.h"

class Ckor_Arguments;
class Ckor_MainApp;

class COV_MacrosItem : public Ckor_MacrosItem {
public:
    // An empty item (empty key and caption, flags 1, no argument bytes). The application is
    // the owning macro's; null takes the external context's.
    explicit COV_MacrosItem(Ckor_Macros* owner, Ckor_MainApp* app = nullptr);
    // A recorded call; the argument object's bytes are stored at once.
    COV_MacrosItem(const char* key, Ckor_Arguments* arguments, Ckor_Macros* owner, const char* caption, int flags,
                   Ckor_MainApp* app = nullptr);
    COV_MacrosItem(const COV_MacrosItem&) = delete;
    COV_MacrosItem& operator=(const COV_MacrosItem&) = delete;

    int GetType() override;
    ~COV_MacrosItem() override;
    // Takes the caption and lets the owner save; a failed save puts the old caption back.
    bool SetCaption(const std::string& caption) override;
    std::string GetCaption() override;
    // Replays the call with the given call mode; the command's result. False without running
    // the command when the argument object refuses the stored bytes.
    bool Run(int callMode) override;
    bool SetFlag0(int on) override;
    int GetFlag0() override;
    bool SetFlag1(int on) override;
    int GetFlag1() override;
    // Run (2) under the application's wait cursor.
    bool Play() override;
    // The owner's StartRecord with this item.
    void StartRecordAfter() override;
    void SetOwner(Ckor_Macros* owner) override;
    Ckor_Macros* GetOwner() override;
    int GetSerializeSize(void* buffer, int read) override;
    // Writes (read 0) or reads (read 1) the flat record; a null buffer gives the length.
    // Reading here trusts the buffer: records from outside go through ReadRecord.
    int Serialize(void* buffer, int read) override;
    // A copy owned by `target`, inserted right behind `after`.
    virtual Ckor_MacrosItem* Clone(Ckor_Macros* target, Ckor_MacrosItem* after);
    // Lets the argument object read the stored bytes within their count (ReadRecord). True
    // when there is nothing to read or the object read them; false when it refused them.
    virtual bool ApplyArguments(Ckor_Arguments* arguments);
    // Stores the argument object's bytes, replacing the held ones.
    virtual void StoreArguments(Ckor_Arguments* arguments);

    // Reads the flat record from at most `size` bytes (what is left of the enclosing macro
    // record). A negative length or one that runs past the end fails: 0 is returned and the
    // item is left as it was. Otherwise the bytes read.
    int ReadRecord(const void* data, size_t size);

    const std::string& GetKey() const { return m_key; }
    int GetArgumentSize() const { return m_argumentSize; }
    const uint8_t* GetArgumentData() const { return m_argumentData.get(); }
    int GetFlags() const { return m_flags; }
    Ckor_MainApp* GetApp() const { return m_app; }

private:
    bool SetFlagBit(int bit, int on);

    std::string m_key;
    int m_argumentSize = 0;
    std::unique_ptr<uint8_t[]> m_argumentData;
    Ckor_MainApp* m_app = nullptr;
    int m_flags = 1;
    Ckor_Macros* m_owner = nullptr;
    std::string m_caption;
};
