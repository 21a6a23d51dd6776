#pragma once
// The application variables as the kernel and the plug-ins see them: the folders the program
// works with, the snap mode, the views' background colour, and the colours manager and colour
// profile the program owns. The program's own variables object derives from this class and
// sets the values at start-up; Ckor_MainApp::GetAppVariables hands it out.

#include <cstdint>
#include <mutex>
#include <string>

class Ckor_ColorsManager;
class Ckor_MainColorProfile;

class Ckor_AppVariables {
public:
    Ckor_AppVariables() = default;
    virtual ~Ckor_AppVariables() = default;
    Ckor_AppVariables(const Ckor_AppVariables&) = delete;
    Ckor_AppVariables& operator=(const Ckor_AppVariables&) = delete;

    Ckor_ColorsManager* GetColorsManager() const { return m_colorsManager; }
    Ckor_MainColorProfile* GetColorProfile() const { return m_colorProfile; }
    // Copies of the folders (UTF-8 paths, no trailing separator).
    void GetPathCurrentUser(std::string& path) const;
    // Worked out again at each call: the all-users data folder, each level created when missing.
    void GetPathAllUsers(std::string& path) const;
    void GetPathApp(std::string& path) const;
    void GetPathAppPresets(std::string& path) const;
    std::string GetTempPath() const;
    int GetSnapMode() const;
    void SetSnapMode(int mode);
    // The views' background colour as a COLORREF (0x00BBGGRR).
    uint32_t GetBkViewColor() const;
    void SetBkViewColor(uint32_t color);

    // The document frame that the views draw around the document ("Рамка документа") and
    // its colour ("Цвет рамки документа", a COLORREF).
    int GetDocFrame() const { std::lock_guard<std::mutex> lock(m_mutex); return m_docFrame; }
    void SetDocFrame(int on) { std::lock_guard<std::mutex> lock(m_mutex); m_docFrame = on; }
    uint32_t GetDocFrameColor() const { std::lock_guard<std::mutex> lock(m_mutex); return m_docFrameColor; }
    void SetDocFrameColor(uint32_t color) { std::lock_guard<std::mutex> lock(m_mutex); m_docFrameColor = color; }

    // What the program sets.
    void SetColorsManager(Ckor_ColorsManager* manager) { m_colorsManager = manager; }
    void SetColorProfile(Ckor_MainColorProfile* profile) { m_colorProfile = profile; }
    void SetPathCurrentUser(const std::string& path);
    void SetPathApp(const std::string& path);
    void SetPathAppPresets(const std::string& path);
    void SetTempPath(const std::string& path);

    // The background colour the variables start with.
    static constexpr uint32_t kDefaultBkViewColor = 0xA87640;

private:
    // Worker threads read the folders while the user-interface thread may set them.
    mutable std::mutex m_mutex;
    Ckor_ColorsManager* m_colorsManager = nullptr;
    Ckor_MainColorProfile* m_colorProfile = nullptr;
    std::string m_pathCurrentUser;
    std::string m_pathApp;
    std::string m_pathAppPresets;
    std::string m_tempPath;
    int m_snapMode = 0;
    uint32_t m_bkViewColor = kDefaultBkViewColor;
    int m_docFrame = 0;
    uint32_t m_docFrameColor = 0x614330;
};
