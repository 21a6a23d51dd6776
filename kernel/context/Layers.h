#pragma once
// A document's layers in draw order (index 0 drawn first, at the bottom), with the rules that
// keep one layer of a class active and one group of layers editable. Every change is announced
// to the functions with the document as object.

#include <string>
#include <vector>

#include "core/Object.h"

class CKOR;
class COV_FileInfo;
class COV_ObjectInfo;
class CLayer;
class Ckor_Document;
class Ckor_Layer;
class Ckor_MainApp;
class Ckor_MainFrame;
class Ckor_VirtualMem;

class Ckor_Layers : public COV_Object {
public:
    explicit Ckor_Layers(Ckor_MainApp* app);
    ~Ckor_Layers() override;
    Ckor_Layers(const Ckor_Layers&) = delete;
    Ckor_Layers& operator=(const Ckor_Layers&) = delete;

    int GetNumberLayers() const { return static_cast<int>(m_layers.size()); }
    Ckor_Layer* GetLayer(int index) const;
    Ckor_MainApp* GetApp() const { return m_app; }
    Ckor_Document* GetDocument() const { return m_document; }
    void SetDocument(Ckor_Document* document) { m_document = document; }
    int GetLayerNum(const void* layerObject) const;
    int IsLayerObject(const void* layerObject) const { return GetLayerNum(layerObject) >= 0; }
    int IsLayerVisible(int index) const;
    int IsLayerEdit(int index) const;
    int IsLayerRasterizable(int index) const;
    void SetLayerVisible(int index, int visible, int notify);
    void SetLayerActive(int index, int notify);
    int GetLayerActive(const char* className) const;
    void SetLayerEdit(int index, int on, int notify);
    int GetNumFirstEditLayer(const char* className = nullptr) const;
    // std::out_of_range for an index outside the list.
    int GetNumNextEditLayer(int index, const char* className = nullptr) const;
    int GetNumberEditLayers(const char* className = nullptr) const;

    int AddLayer(COV_ObjectInfo* info, int notify);
    int AddLayer(Ckor_Layer* layer, int notify);
    // Reads every object of the file (object -1) or that one; the last index, -1 on failure.
    int AddLayer(const char* path, int edit, int notify, int object);
    int InsertLayer(int index, COV_ObjectInfo* info, int notify);
    int InsertLayer(int index, const char* path, int object, int edit, int notify);
    // Reads one object of an open file into a new layer at the position (appended when out of
    // range); the position, or -1 after the layer was removed again.
    int ReadFileObjectToLayer(COV_FileInfo* file, int object, int position, int edit, int notify);
    int InsertLayer(int index, Ckor_Layer* layer, int notify);
    // Fills a new empty layer of this list (the undo history reads a stored layer record into
    // it); non-zero when the layer was filled.
    using LayerReader = int (*)(Ckor_Layer* layer, Ckor_VirtualMem* memory, int* userData);
    // Inserts a new layer at the index (appended when out of range) that `reader` fills from
    // the memory; the index, or -1 when the memory check refuses or the reader fails (the
    // layer is then removed again and nothing is announced).
    int InsertLayer(int index, LayerReader reader, Ckor_VirtualMem* memory, int* userData, int notify);
    // std::out_of_range for an index outside the list.
    void ReplaceLayer(int index, Ckor_Layer* layer, int notify);
    void RemoveLayer(int index, int lock, int notify);
    void RemoveAll(int notify);
    void LayerUp(int index, int notify);
    void LayerDown(int index, int notify);
    void SetLayerPos(int from, int to, int record, int notify);
    Ckor_Layer* CreateLayer(COV_ObjectInfo* info);
    static void DeleteLayer(Ckor_Layer* layer);
    std::string GenerateNewName(const std::string& base);
    // Adds every layer's description (a copy) to the file description, in index order.
    void SetLayersFileInfo(COV_FileInfo* file) const;
    // Hands a function message to the layer objects of the edit group, in the edit walk's order.
    void PassMessageToEditLayers(void* object, unsigned int message, unsigned int wParam, long lParam);
    int GetFormatIndex() const { return m_formatIndex; }
    void SetFormatIndex(int index) { m_formatIndex = index; }
    int GetRememberedEditLayer() const { return m_rememberedEdit; }

private:
    void Notify(int notify, unsigned int message, long wParam, long lParam = 0);
    void AfterChange();
    int InsertFromInfo(int index, COV_ObjectInfo* info, int notify, unsigned int message);
    CLayer* At(int index) const;
    const char* ClassOf(int index) const;
    bool InRange(int index) const { return index >= 0 && index < GetNumberLayers(); }

    int m_rememberedEdit = 0;
    int m_nameCounter = 0;
    int m_formatIndex = -1;
    std::vector<CLayer*> m_layers;
    Ckor_Document* m_document = nullptr;
    Ckor_MainApp* m_app;
    Ckor_MainFrame* m_mainFrame = nullptr;
};
