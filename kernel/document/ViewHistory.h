#pragma once
// The back and forward list of one view's positions: a ring of zoom and scroll-origin entries.
// Adding after going back drops the entries ahead; once more than the capacity were added, the
// ring overwrites the oldest. The view supplies how its position is read and applied.

#include <cstdint>
#include <functional>
#include <vector>

#include "context/History.h"

class Ckor_MainApp;

struct OV_VIEW_HISTORY_ENTRY {
    double zoom = 0.0;  // 0 for a table view
    int64_t x = 0;
    int64_t y = 0;
};

class CViewHistory : public Ckor_ViewHistory {
public:
    struct ViewAccess {
        // The view's present entry (zoom and origin; the table's scroll position with zoom 0).
        std::function<OV_VIEW_HISTORY_ENTRY()> read;
        // Applies an entry: zoom (with notification) and scroll, or the table's position.
        std::function<void(const OV_VIEW_HISTORY_ENTRY&)> apply;
    };

    CViewHistory() = default;
    // Capacity from "Общие"/"Размер истории просмотра" (created with 1000 when missing),
    // held to 5 ... 1000000; `kind` 4 map view, 6 table view, others store zeros.
    void Init(Ckor_MainApp* app, int kind, ViewAccess access);

    void Add() override;
    void Backward() override;
    void Forward() override;
    bool UpdateBackward() override;
    bool UpdateForward() override;

    int64_t GetCount() const { return m_count; }
    int64_t GetPosition() const { return m_position; }
    int64_t GetCapacity() const { return m_capacity; }
    const OV_VIEW_HISTORY_ENTRY& EntryAt(int64_t position) const;

private:
    void Apply();

    Ckor_MainApp* m_app = nullptr;
    int m_kind = 0;
    ViewAccess m_access;
    std::vector<OV_VIEW_HISTORY_ENTRY> m_entries;
    int64_t m_count = 0;
    int64_t m_position = 0;
    int64_t m_capacity = 1000;
};
