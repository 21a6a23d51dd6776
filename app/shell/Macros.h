#pragma once
// A macro: a named list of recorded command calls (items), stored as one file of a group's
// folder through the format registry, as an object of the class "MACROS".
//
// Its flat record, little-endian:
//   i32 total size (40 + the item records); 32-byte name field (Windows-1251, zero after the
//   name when it is shorter, no terminator when it fills the field); i32 item count; then the
//   item records one after another in list order.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "registry/Macros.h"

class COV_GroupMacros;
class COV_ManagerMacros;

class COV_Macros : public Ckor_Macros {
public:
    static constexpr int kHeaderSize = 40;
    static constexpr int kNameSize = 32;

    // A macro of the group (application and manager taken from it) with its display name and
    // the full path of its file; the disk is not touched.
    COV_Macros(COV_GroupMacros* group, const std::string& name, const std::string& path);
    COV_Macros(const COV_Macros&) = delete;
    COV_Macros& operator=(const COV_Macros&) = delete;

    int GetType() override;
    // Deletes the items. A recording into this macro is stopped first.
    ~COV_Macros() override;
    // Moves the file to a free name for `name` beside it and takes the name; saves either way.
    void Rename(const std::string& name) override;
    std::string GetName() override;
    int GetCount() override;
    Ckor_MacrosItem* GetAt(int index) override;
    Ckor_GroupMacros* GetParent() override;
    // Puts the item right behind `after`, first when `after` is null, last when `after` is not
    // in the list.
    void InsertItem(Ckor_MacrosItem* item, Ckor_MacrosItem* after) override;
    // Unlinks and deletes an item of this macro; any other pointer is left alone.
    void RemoveItem(Ckor_MacrosItem* item) override;
    // Stops a recording, then runs the items first .. last (0 for last means the last item)
    // as macro steps and announces the last one run.
    void Play(int first, int last) override;
    void Reserved() override;
    void StartRecord(Ckor_MacrosItem* after) override;
    void StopRecord() override;
    int GetSerializeSize(void* buffer, int read) override;
    // Writes (read 0) or reads (read 1) the record; a null buffer gives its size. Reading takes
    // the record's own total as the number of bytes there are (see ReadRecord).
    int Serialize(void* buffer, int read) override;
    // The parent group stores the macro at its path.
    bool Save() override;
    // A new saved macro of the same name in the target with copies of the items.
    Ckor_Macros* CopyTo(Ckor_GroupMacros* target) override;
    virtual std::string GetPath();
    virtual void SetParent(Ckor_GroupMacros* parent);

    // Reads a record from at most `size` bytes. The record is refused (0, the macro unchanged)
    // when its total is below 40 or beyond `size`, its count is negative, or an item does not
    // read within the total. Otherwise the name is taken, the items are appended behind the
    // ones the macro holds, and the bytes read are returned.
    int ReadRecord(const void* data, size_t size);

    // Whether a whole record was read since the last ResetRecordRead: a format plug-in's read
    // reports no result of its own, so a load asks the macro.
    void ResetRecordRead() { m_recordRead = false; }
    bool RecordRead() const { return m_recordRead; }

    COV_ManagerMacros* GetManager() const { return manager; }
    Ckor_MainApp* GetApp() const { return app; }
    // Moves the path from one folder to another (its group folder was renamed).
    void MoveFolder(const std::string& from, const std::string& to);

private:
    Ckor_MainApp* app;
    COV_ManagerMacros* manager;
    Ckor_GroupMacros* parent;
    std::string name;
    std::string path;
    std::vector<Ckor_MacrosItem*> items;
    bool m_recordRead = false;
};
