/*
 * Models one node of the shell tree as a kind plus a path, and answers questions about it by
 * looking at the disk at each call. Desktop and Computer are virtual nodes with an empty path; the
 * other valid items come from FromPath, which cleans the path so that plain string comparison can
 * match it with the home, desktop and volume paths. Folders() and Files() build child items
 * through Entries, and Child() finds one of them by label. The mounted volume list is the one disk
 * answer kept between calls, shared by all items for about a second. The free functions at the end
 * check names, rename and create folders.
 */
#include "ShellItem.h"

#include <QDateTime>
#include <QElapsedTimer>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileIconProvider>
#include <QFileInfo>
#include <QIcon>
#include <QLocale>
#include <QMimeDatabase>
#include <QPainter>
#include <QStandardPaths>
#include <QStorageInfo>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>

#include "FileViewStrings.h"

namespace fileview {

namespace {

QString Tr(int id)
{
    return QString::fromStdString(Text(id));
}

// Removes a trailing slash, doubled slashes and "." or ".." parts: "/a/b/../c/" becomes "/a/c". An
// empty result turns into "/".
QString CleanPath(const QString& path)
{
    QString p = QDir::cleanPath(path);
    return p.isEmpty() ? QStringLiteral("/") : p;
}

QList<QString> ReadVolumeRoots()
{
    QList<QString> roots;
    // The root goes in first, so the list is never empty, even when no mounted volume is reported.
    roots.append(QStringLiteral("/"));
    for (const QStorageInfo& v : QStorageInfo::mountedVolumes()) {
        if (!v.isValid() || !v.isReady())
            continue;
        const QString root = CleanPath(v.rootPath());
        // Several mounts can share one root path; a repeated path would show the same volume twice
        // under Computer.
        if (!roots.contains(root))
            roots.append(root);
    }
    return roots;
}

// The mounted volumes, read again at most once a second: a folder's rows ask for every entry.
QList<QString> VolumeRoots()
{
    static QList<QString> roots;
    static QElapsedTimer age;
    // A timer that was never started is invalid, which forces the first reading. After that a call
    // at 900 ms gets the kept list, and one at 1001 ms reads the mounts again.
    if (!age.isValid() || age.elapsed() > 1000) {
        roots = ReadVolumeRoots();
        age.start();
    }
    return roots;
}

// Whether the kernel says the path is the root of no mount; false when it cannot tell. Every
// volume's root is a mount's root, so a folder that is none is no volume, and the mount table
// need not be read for it.
bool SurelyNoMountRoot(const QString& path)
{
#ifdef STATX_ATTR_MOUNT_ROOT
    // AT_NO_AUTOMOUNT keeps the question itself from mounting anything. The field mask is 0
    // because just the attribute bits are needed.
    struct statx st {};
    if (::statx(AT_FDCWD, QFile::encodeName(path).constData(), AT_NO_AUTOMOUNT, 0, &st) != 0)
        return false;
    // The mask tells whether the attribute is reported at all. Without that test, a clear bit
    // meaning "not known" would pass for "no mount root" and hide a real volume.
    return (st.stx_attributes_mask & STATX_ATTR_MOUNT_ROOT) != 0 && (st.stx_attributes & STATX_ATTR_MOUNT_ROOT) == 0;
#else
    (void)path;
    return false;
#endif
}

QList<ShellItem> Entries(const QString& folder, QDir::Filters kind)
{
    QList<ShellItem> out;
    // Qt leaves out hidden entries and special files such as sockets unless asked, hence the two
    // extra filters. A folder that cannot be read gives an empty list.
    QDirIterator it(folder, kind | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    while (it.hasNext())
        out.append(ShellItem::FromPath(it.next()));
    return out;
}

// A small arrow drawn over an icon of a symbolic link.
QIcon WithLinkOverlay(const QIcon& icon)
{
    QIcon result;
    for (int size : {16, 32}) {
        QPixmap pm = icon.pixmap(size, size);
        if (pm.isNull()) {
            // A painter cannot work on a null pixmap, so a transparent one of the right size
            // stands in and the arrow is still drawn.
            pm = QPixmap(size, size);
            pm.fill(Qt::transparent);
        }
        QPainter p(&pm);
        const int s = size / 2;
        // The box fills the lower left quarter: for size 16, s is 8 and the box starts at (0, 8).
        // The arrow then runs from (2, 13) to (5, 10), with head strokes to (5, 12) and (3, 10).
        const QRect box(0, size - s, s, s);
        p.fillRect(box, Qt::white);
        p.setPen(QPen(Qt::black, 1));
        p.drawRect(box.adjusted(0, 0, -1, -1));
        p.drawLine(box.left() + 2, box.bottom() - 2, box.right() - 2, box.top() + 2);
        p.drawLine(box.right() - 2, box.top() + 2, box.right() - 2, box.top() + s / 2);
        p.drawLine(box.right() - 2, box.top() + 2, box.right() - s / 2, box.top() + 2);
        // Painting has to end before the pixmap is copied into the icon.
        p.end();
        result.addPixmap(pm);
    }
    return result;
}

}  // namespace

QString HomeFolder()
{
    return CleanPath(QDir::homePath());
}

QString DesktopFolder()
{
    return CleanPath(QStandardPaths::writableLocation(QStandardPaths::DesktopLocation));
}

ShellItem ShellItem::Desktop()
{
    ShellItem item;
    item.m_kind = Kind::Desktop;
    return item;
}

ShellItem ShellItem::Computer()
{
    ShellItem item;
    item.m_kind = Kind::Computer;
    return item;
}

// An empty path gives an invalid item of kind None instead of "/", which CleanPath alone would
// return.
ShellItem ShellItem::FromPath(const QString& path)
{
    ShellItem item;
    if (path.isEmpty())
        return item;
    item.m_kind = Kind::Path;
    item.m_path = CleanPath(path);
    return item;
}

QString ShellItem::DisplayText() const
{
    switch (m_kind) {
    case Kind::Desktop: return Tr(IDS_FV_DESKTOP);
    case Kind::Computer: return Tr(IDS_FV_COMPUTER);
    case Kind::Path: {
        // A volume shows its whole path: cutting "/" after its slash would leave an empty label.
        // Other paths show the last part, so "/home/u/a.txt" gives "a.txt".
        if (IsVolume())
            return m_path;
        const int slash = m_path.lastIndexOf(QLatin1Char('/'));
        return slash < 0 ? m_path : m_path.mid(slash + 1);
    }
    default: return {};
    }
}

bool ShellItem::IsFolder() const
{
    if (m_kind == Kind::Desktop || m_kind == Kind::Computer)
        return true;
    // isDir() follows links, so a link to a folder counts as a folder.
    return m_kind == Kind::Path && QFileInfo(m_path).isDir();
}

bool ShellItem::IsLink() const
{
    return m_kind == Kind::Path && QFileInfo(m_path).isSymLink();
}

bool ShellItem::HasSubfolder() const
{
    // Answered without a look at the disk: Desktop holds at least Computer and the home folder,
    // and Computer holds at least "/".
    if (m_kind == Kind::Desktop || m_kind == Kind::Computer)
        return true;
    if (m_kind != Kind::Path)
        return false;
    QDirIterator it(m_path, QDir::Dirs | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    return it.hasNext();
}

bool ShellItem::HasFiles() const
{
    if (m_kind != Kind::Path)
        return false;
    QDirIterator it(m_path, QDir::Files | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    return it.hasNext();
}

bool ShellItem::IsVolume() const
{
    // The cheap kernel question comes first; the volume list is consulted just for paths that may
    // be mount roots.
    return m_kind == Kind::Path && !SurelyNoMountRoot(m_path) && VolumeRoots().contains(m_path);
}

bool ShellItem::CanRename() const
{
    if (m_kind != Kind::Path || m_path == QLatin1String("/") || m_path == HomeFolder() || IsVolume())
        return false;
    // Renaming changes the entry in the parent folder, so the parent's write permission decides,
    // not that of the item itself.
    const QString parent = QFileInfo(m_path).absolutePath();
    return QFileInfo(parent).isWritable();
}

QList<ShellItem> ShellItem::Folders() const
{
    QList<ShellItem> out;
    switch (m_kind) {
    case Kind::Desktop: {
        out.append(Computer());
        out.append(FromPath(HomeFolder()));
        const QString desk = DesktopFolder();
        // Where the desktop folder is the home folder itself, its content is already reachable
        // through the home node above and is not listed a second time.
        if (desk != HomeFolder() && QFileInfo(desk).isDir())
            out.append(Entries(desk, QDir::Dirs));
        break;
    }
    case Kind::Computer:
        for (const QString& root : VolumeRoots())
            out.append(FromPath(root));
        break;
    case Kind::Path: out = Entries(m_path, QDir::Dirs); break;
    default: break;
    }
    return out;
}

QList<ShellItem> ShellItem::Files() const
{
    switch (m_kind) {
    case Kind::Desktop: {
        const QString desk = DesktopFolder();
        if (desk != HomeFolder() && QFileInfo(desk).isDir())
            return Entries(desk, QDir::Files);
        return {};
    }
    case Kind::Path: return Entries(m_path, QDir::Files);
    default: return {};
    }
}

// For a path item the child is built by joining, with no check that it exists. Virtual nodes
// compare labels, folders before files, so a volume is found by its full path; no match gives an
// invalid item.
ShellItem ShellItem::Child(const QString& name) const
{
    if (m_kind == Kind::Path)
        return FromPath(JoinPath(m_path, name));
    for (const ShellItem& c : Folders())
        if (c.DisplayText() == name)
            return c;
    for (const ShellItem& c : Files())
        if (c.DisplayText() == name)
            return c;
    return {};
}

QStringList ShellItem::ColumnTitles()
{
    return {Tr(IDS_FV_COL_NAME), Tr(IDS_FV_COL_SIZE), Tr(IDS_FV_COL_TYPE), Tr(IDS_FV_COL_DATE)};
}

QStringList ShellItem::Details() const
{
    QStringList texts{DisplayText(), QString(), QString(), QString()};
    if (m_kind != Kind::Path)
        return texts;
    const QFileInfo info(m_path);
    const QLocale c = QLocale::c();
    if (!info.isDir()) {
        // Rounds up to whole units: 0 bytes give 0, 1 and 1024 give 1, 1025 gives 2.
        const qint64 kb = (info.size() + 1023) / 1024;
        texts[1] = QString::number(kb) + QStringLiteral(" КБ");
    }
    static const QMimeDatabase mimes;
    texts[2] = mimes.mimeTypeForFile(info).comment();
    texts[3] = c.toString(info.lastModified(), QStringLiteral("dd.MM.yyyy hh:mm"));
    return texts;
}

QIcon ShellItem::Icon() const
{
    static const QFileIconProvider provider;
    switch (m_kind) {
    case Kind::Desktop: return provider.icon(QFileIconProvider::Desktop);
    case Kind::Computer: return provider.icon(QFileIconProvider::Computer);
    case Kind::Path: {
        const QFileInfo info(m_path);
        // Tested before the general case, since a volume's root is also a folder and would get the
        // plain folder icon.
        if (IsVolume())
            return provider.icon(QFileIconProvider::Drive);
        const QIcon icon = provider.icon(info);
        return info.isSymLink() ? WithLinkOverlay(icon) : icon;
    }
    default: return {};
    }
}

bool IsAcceptableName(const QString& name)
{
    // A slash would make the name point into another folder, and "." and ".." name existing
    // folders.
    return !name.isEmpty() && name != QLatin1String(".") && name != QLatin1String("..") &&
           !name.contains(QLatin1Char('/'));
}

QString JoinPath(const QString& folder, const QString& name)
{
    // Keeps the root from doubling its slash: "/" and "etc" give "/etc".
    if (folder.endsWith(QLatin1Char('/')))
        return folder + name;
    return folder + QLatin1Char('/') + name;
}

int RenameInFolder(const QString& folder, const QString& oldName, const QString& newName)
{
    if (!IsAcceptableName(newName) || !IsAcceptableName(oldName))
        return 1;
    const QString from = JoinPath(folder, oldName);
    const QString to = JoinPath(folder, newName);
    struct stat st {};
    // lstat looks at the link itself, so a dangling link also counts as an existing target.
    // Renaming to the unchanged name ends here with 2 as well.
    if (::lstat(QFile::encodeName(to).constData(), &st) == 0)
        return 2;
    return QDir().rename(from, to) ? 0 : 3;
}

int MakeNewFolder(const QString& folder, const QString& base, QString* made)
{
    QString name = JoinPath(folder, base);
    for (int n = 0;; ++n) {
        // The number is put into the suffix before it is appended, so a "%1" inside the base name
        // stays as it is.
        if (n > 0)
            name = JoinPath(folder, base + QStringLiteral(" (%1)").arg(n));
        // mkdir tests and creates in one step, so a name taken in the meantime shows up as EEXIST
        // and the next number is tried. The umask narrows the 0777.
        if (::mkdir(QFile::encodeName(name).constData(), 0777) == 0) {
            if (made)
                *made = name;
            return 1;
        }
        if (errno == EEXIST)
            continue;
        // A missing folder is reported on the first attempt; later failures are not.
        if (n == 0 && errno == ENOENT)
            return 0;
        return -1;
    }
}

}  // namespace fileview
