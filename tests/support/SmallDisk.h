// A small disk for tests of what happens when it fills up: a tmpfs of a given size mounted on a
// folder, seen only by the calling process and its children. Call it in a forked child (one
// thread): it makes a private mount namespace, and, without root, a user namespace first that
// maps this user to root.
#pragma once

#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <unistd.h>

#include <cstddef>
#include <string>

inline bool SmallDiskWriteFile(const char* path, const std::string& text)
{
    const int fd = ::open(path, O_WRONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    const bool ok = ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
    ::close(fd);
    return ok;
}

inline bool MountSmallDisk(const std::string& folder, size_t bytes)
{
    if (::unshare(CLONE_NEWNS) != 0) {
        const uid_t uid = ::getuid();
        const gid_t gid = ::getgid();
        if (::unshare(CLONE_NEWUSER | CLONE_NEWNS) != 0)
            return false;
        SmallDiskWriteFile("/proc/self/setgroups", "deny");
        if (!SmallDiskWriteFile("/proc/self/uid_map", "0 " + std::to_string(uid) + " 1")
            || !SmallDiskWriteFile("/proc/self/gid_map", "0 " + std::to_string(gid) + " 1"))
            return false;
    }
    // The mounts made here stay in this namespace.
    if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
        return false;
    const std::string options = "size=" + std::to_string(bytes);
    return ::mount("tmpfs", folder.c_str(), "tmpfs", 0, options.c_str()) == 0;
}
