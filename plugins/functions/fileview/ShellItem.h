#pragma once
// The shell namespace as the browser and the tree see it: the desktop root, "Компьютер" with
// the mounted volumes, and file-system folders and files. An item is a path or a virtual node;
// its display text of a file-system item is its file name exactly, so a path built from a label
// names the real file.

#include <QString>
#include <QStringList>

class QIcon;

namespace fileview {

class ShellItem {
public:
    enum class Kind { None, Desktop, Computer, Path };

    ShellItem() = default;
    static ShellItem Desktop();
    static ShellItem Computer();
    // An absolute path; a trailing slash is dropped (except for "/").
    static ShellItem FromPath(const QString& path);

    Kind GetKind() const { return m_kind; }
    bool IsValid() const { return m_kind != Kind::None; }
    // The file-system path; empty for the virtual nodes.
    const QString& Path() const { return m_path; }
    QString DisplayText() const;

    bool IsFileSystem() const { return m_kind == Kind::Path; }
    bool IsFolder() const;
    bool IsLink() const;
    // The first subfolder found (the iteration stops there).
    bool HasSubfolder() const;
    // True for a folder that holds at least one non-folder.
    bool HasFiles() const;
    // The parent folder is writable; never for a virtual node, a volume or the home folder.
    bool CanRename() const;
    bool CanDelete() const { return CanRename(); }
    bool IsVolume() const;

    // Subfolders, then non-folders, hidden entries included, in the folder's enumeration order.
    QList<ShellItem> Folders() const;
    QList<ShellItem> Files() const;
    // The child of a folder by its name.
    ShellItem Child(const QString& name) const;

    // The four detail texts: name, size ("%lld КБ", empty for folders), type, modification date.
    QStringList Details() const;
    static QStringList ColumnTitles();
    QIcon Icon() const;

    bool operator==(const ShellItem& other) const { return m_kind == other.m_kind && m_path == other.m_path; }
    bool operator!=(const ShellItem& other) const { return !(*this == other); }

private:
    Kind m_kind = Kind::None;
    QString m_path;
};

// The home folder and the desktop folder the root shows.
QString HomeFolder();
QString DesktopFolder();

// Whether a new name is one the shell accepts inside a folder: not empty, not "." or "..",
// without "/".
bool IsAcceptableName(const QString& name);

// Renames `oldName` to `newName` inside `folder`. 0 done, 1 the name is refused, 2 the target
// exists, 3 the rename failed.
int RenameInFolder(const QString& folder, const QString& oldName, const QString& newName);

// Creates "<folder>/<base>", then "<base> (1)", "(2)" ... while the name exists. 1 made (path
// out), 0 the folder does not exist (first attempt), -1 another failure.
int MakeNewFolder(const QString& folder, const QString& base, QString* made);

// Joins a folder path and a label without cutting either.
QString JoinPath(const QString& folder, const QString& name);

}  // namespace fileview
