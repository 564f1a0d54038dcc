// Batch analysis, the walk: files and folders in a stable order, what cannot be analysed reported.
#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "Batch.h"

namespace vestrel::cli {

namespace {

// Called only once regular files and folders are ruled out; symbolic links don't get here, because
// stat() has already followed them.
std::string KindText(mode_t mode) {
    if (S_ISFIFO(mode)) return "not a regular file (FIFO)";
    if (S_ISSOCK(mode)) return "not a regular file (socket)";
    if (S_ISCHR(mode)) return "not a regular file (character device)";
    if (S_ISBLK(mode)) return "not a regular file (block device)";
    return "not a regular file";
}

// "/" and "etc" give "/etc", "a" and "b" give "a/b": a root typed with a trailing slash gets no
// second one.
std::string Join(const std::string& dir, const std::string& name) {
    if (!dir.empty() && dir.back() == '/') return dir + name;
    return dir + "/" + name;
}

class Walker {
public:
    explicit Walker(const std::function<bool(WalkEntry&&)>& emit) : emit_(emit) {}

    bool Root(const std::string& path) {
        struct stat st {};
        if (::stat(path.c_str(), &st) != 0) return Error(path, std::strerror(errno));
        return Entry(path, st);
    }

private:
    using DevIno = std::pair<dev_t, ino_t>;

    // An unreadable path becomes an entry like any other, so the walk goes on after it; false
    // comes back only when `emit_` itself asks to stop.
    bool Error(const std::string& path, std::string text) {
        return emit_(WalkEntry{path, std::move(text)});
    }

    bool Entry(const std::string& path, const struct stat& st) {
        if (S_ISREG(st.st_mode)) return emit_(WalkEntry{path, {}});
        if (S_ISDIR(st.st_mode)) return Folder(path, st);
        return Error(path, KindText(st.st_mode));
    }

    bool Folder(const std::string& path, const struct stat& st) {
        // Device and inode identify the folder whatever path or link led to it.
        const DevIno id{st.st_dev, st.st_ino};
        // A link back to a folder on the current path would be walked for ever.
        if (ancestors_.count(id)) return Error(path, "symbolic link loop: folder already being walked");
        std::vector<std::string> names;
        {
            DIR* d = ::opendir(path.c_str());
            if (!d) return Error(path, std::strerror(errno));
            // readdir() returns null both at the end and on failure; only errno tells them apart,
            // so it is cleared before each call.
            errno = 0;
            while (const dirent* e = ::readdir(d)) {
                if (std::strcmp(e->d_name, ".") != 0 && std::strcmp(e->d_name, "..") != 0)
                    names.emplace_back(e->d_name);
                errno = 0;
            }
            // Saved at once, since closedir() may overwrite errno. After a read error the names
            // gathered so far are still walked.
            const int readError = errno;
            ::closedir(d);  // no descriptor stays open while sub-folders are walked
            if (readError != 0) {
                if (!Error(path, std::strerror(readError))) return false;
            }
        }
        // readdir() promises no order; sorting by bytes keeps the output the same from run to run.
        std::sort(names.begin(), names.end());
        ancestors_.insert(id);
        bool go = true;
        for (const auto& name : names) {
            const std::string child = Join(path, name);
            struct stat cs {};
            go = ::stat(child.c_str(), &cs) == 0 ? Entry(child, cs)
                                                 : Error(child, std::strerror(errno));
            if (!go) break;
        }
        // Only the chain of open parents counts as a loop, so a folder reached through two sibling
        // links is walked twice.
        ancestors_.erase(id);
        return go;
    }

    // Held by reference: the callback must outlive the walker, as it does in WalkPaths.
    const std::function<bool(WalkEntry&&)>& emit_;
    std::set<DevIno> ancestors_;
};

}  // namespace

void WalkPaths(const std::vector<std::string>& paths,
               const std::function<bool(WalkEntry&&)>& emit) {
    Walker walker(emit);
    for (const auto& p : paths)
        if (!walker.Root(p)) return;
}

}  // namespace vestrel::cli
