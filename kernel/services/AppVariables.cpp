/*
 * Holds the values that the program shares with the kernel and its plug-ins behind one mutex. Each
 * locked accessor takes the mutex for a single copy in or out, so a reader gets a whole value, but
 * two calls in a row may straddle a change by another thread. The all-users path is the exception:
 * it is built by the folder services at each call and not stored here. MainColorProfileOf is a
 * shortcut from the application to its colour profile.
 */
#include "services/AppVariables.h"

#include "context/MainApp.h"
#include "raster/ColorProfile.h"
#include "services/AppFolders.h"

void Ckor_AppVariables::GetPathCurrentUser(std::string& path) const
{
    std::lock_guard lock(m_mutex);
    path = m_pathCurrentUser;
}

void Ckor_AppVariables::GetPathAllUsers(std::string& path) const
{
    // No lock is needed, since no member is read; the call may create folders on disk.
    path = ov::AllUsersDataFolder();
}

void Ckor_AppVariables::GetPathApp(std::string& path) const
{
    std::lock_guard lock(m_mutex);
    path = m_pathApp;
}

void Ckor_AppVariables::GetPathAppPresets(std::string& path) const
{
    std::lock_guard lock(m_mutex);
    path = m_pathAppPresets;
}

std::string Ckor_AppVariables::GetTempPath() const
{
    std::lock_guard lock(m_mutex);
    // The returned copy is made before the lock is released.
    return m_tempPath;
}

int Ckor_AppVariables::GetSnapMode() const
{
    std::lock_guard lock(m_mutex);
    return m_snapMode;
}

void Ckor_AppVariables::SetSnapMode(int mode)
{
    std::lock_guard lock(m_mutex);
    m_snapMode = mode;
}

uint32_t Ckor_AppVariables::GetBkViewColor() const
{
    std::lock_guard lock(m_mutex);
    return m_bkViewColor;
}

void Ckor_AppVariables::SetBkViewColor(uint32_t color)
{
    std::lock_guard lock(m_mutex);
    m_bkViewColor = color;
}

void Ckor_AppVariables::SetPathCurrentUser(const std::string& path)
{
    std::lock_guard lock(m_mutex);
    m_pathCurrentUser = path;
}

void Ckor_AppVariables::SetPathApp(const std::string& path)
{
    std::lock_guard lock(m_mutex);
    m_pathApp = path;
}

void Ckor_AppVariables::SetPathAppPresets(const std::string& path)
{
    std::lock_guard lock(m_mutex);
    m_pathAppPresets = path;
}

void Ckor_AppVariables::SetTempPath(const std::string& path)
{
    std::lock_guard lock(m_mutex);
    m_tempPath = path;
}

namespace ov {

// A missing application or variables object gives null, just as an unset profile does.
Ckor_MainColorProfile* MainColorProfileOf(Ckor_MainApp* app)
{
    Ckor_AppVariables* vars = app != nullptr ? app->GetAppVariables() : nullptr;
    return vars != nullptr ? vars->GetColorProfile() : nullptr;
}

}  // namespace ov
