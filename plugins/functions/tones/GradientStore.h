#pragma once
// The user's gradients on disk: the "cgr" files of the folder "Grad" of the all-users data
// folder, read and written only through the format registry, whose plug-in for "cgr" and the
// class "GRADIENT" owns the bytes. A store lives for one load or one save.

#include <string>
#include <vector>

#include "GradientSet.h"

class Ckor_MainApp;

namespace tones {

class CGradientStore {
public:
    CGradientStore();
    ~CGradientStore();
    CGradientStore(const CGradientStore&) = delete;
    CGradientStore& operator=(const CGradientStore&) = delete;

    // Registers the class, then LoadAll for this set.
    int Load(Ckor_MainApp* app, CGradientSet* set);
    // 1 with gradients afterwards, -1 without, 0 when the folder has no gradient file and the
    // set no gradient (nothing written).
    int LoadAll();
    // 1 when the file opened (its gradients replace the store's), else 0 (the store empty).
    int LoadFile(const std::string& path);
    // One header call, then one item call per gradient of the store.
    void SaveFile(Ckor_MainApp* app, GRADIENT_FILE_HEADER& header);
    // The set's gradients as "default"; 0 when the set is empty.
    int SaveDefaults();
    void EnsureFolder();

    void Append(const GRADIENT_FILE_ITEM& record, const uint32_t* colors, int count);
    const std::vector<OwnedGradient>& Entries() const { return m_entries; }
    const std::string& Folder() const { return m_folder; }
    // The gradient files of the folder ("*.cgr" without case), in byte order with
    // "default.cgr" last, so that it supplies the set when present.
    std::vector<std::string> ListFiles() const;

private:
    std::string m_allUsers;
    Ckor_MainApp* m_app = nullptr;
    std::string m_folder;
    CGradientSet* m_set = nullptr;
    std::vector<OwnedGradient> m_entries;
};

}  // namespace tones
