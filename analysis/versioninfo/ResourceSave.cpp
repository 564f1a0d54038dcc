// The safe save of resource edits (see ResourceSave.h).
#include "versioninfo/ResourceSave.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <memory>
#include <stdexcept>

#include "core/Format.h"
#include "reader/FileData.h"

namespace vestrel {

namespace {

class SaveFailure : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

std::string SystemError(const std::string& what) { return what + ": " + std::strerror(errno); }

// The temporary file: created in the folder of `target`, removed again unless released.
class TempFile {
public:
    explicit TempFile(const std::filesystem::path& target) {
        pattern_ = (target.parent_path() / ("." + target.filename().string() + ".vestrel-XXXXXX")).string();
        fd_ = mkstemp(pattern_.data());
        if (fd_ < 0) throw SaveFailure(SystemError("cannot create a temporary file beside " + target.string()));
        path_ = pattern_;
    }
    ~TempFile() {
        if (fd_ >= 0) ::close(fd_);
        if (!path_.empty()) ::unlink(path_.c_str());
    }
    TempFile(const TempFile&) = delete;
    TempFile& operator=(const TempFile&) = delete;
    int Fd() const { return fd_; }
    const std::string& Path() const { return path_; }
    void Write(const std::uint8_t* p, std::size_t n) {
        while (n) {
            const ssize_t w = ::write(fd_, p, n);
            if (w < 0 && errno == EINTR) continue;
            if (w <= 0) throw SaveFailure(SystemError("cannot write " + path_));
            p += w;
            n -= static_cast<std::size_t>(w);
        }
    }
    void Close() {
        if (::fsync(fd_) != 0) throw SaveFailure(SystemError("cannot flush " + path_));
        const int fd = fd_;
        fd_ = -1;
        if (::close(fd) != 0) throw SaveFailure(SystemError("cannot close " + path_));
    }
    // The file now belongs to the name it was renamed to.
    void Release() { path_.clear(); }

private:
    std::string pattern_;
    std::string path_;
    int fd_ = -1;
};

bool SameResource(const TRawResource& a, const TRawResource& b) {
    return a.Type == b.Type && a.Name == b.Name && a.Lang == b.Lang && a.CodePage == b.CodePage && a.Data == b.Data;
}

// The written file read back: every resource is the one intended, byte for byte, and the
// symbol table stands where the file header says.
void CheckWritten(const std::string& path, const TResourceRewrite& plan) {
    std::int64_t size = 0;
    std::unique_ptr<FileData> data;
    try {
        data = FileData::Open(path, size);
    } catch (const std::exception& e) {
        throw SaveFailure(std::string("cannot read the written file back: ") + e.what());
    }
    const ByteView v = data->View();
    std::vector<TRawResource> now;
    std::string error;
    if (!CollectResources(v, now, error)) throw SaveFailure("the written file's resources cannot be read: " + error);
    if (now.size() != plan.Resources.size()) throw SaveFailure("the written file lists another number of resources");
    std::vector<TRawResource> want = plan.Resources;
    std::sort(want.begin(), want.end(), ResourceKeyLess);
    std::sort(now.begin(), now.end(), ResourceKeyLess);
    for (std::size_t i = 0; i < want.size(); ++i)
        if (!SameResource(want[i], now[i])) throw SaveFailure("a resource of the written file differs from what was meant");
    if (!plan.SymbolTable.empty()) {
        const std::uint32_t symbols = v.z32(static_cast<std::uint64_t>(v.z32(0x3C)) + 4 + 8);
        if (!v.contains(symbols, plan.SymbolTable.size()) || v.bytes(symbols, plan.SymbolTable.size()) != plan.SymbolTable)
            throw SaveFailure("the written file's symbol table is not where its header says");
    }
}

// Why the file may not be replaced, or empty.
std::string RefusalOf(const std::string& name, const struct stat& st) {
    if (!S_ISREG(st.st_mode)) return name + " is not a regular file";
    if ((st.st_mode & 0222) == 0)
        return Fmt("%s is read-only (mode %04o); make it writable to change it", name, st.st_mode & 07777);
    if (::access(name.c_str(), W_OK) != 0) return SystemError(name + " may not be written");
    if (st.st_nlink > 1) {
        const auto others = static_cast<unsigned long long>(st.st_nlink - 1);
        return Fmt("%s has %llu other hard link%s, which replacing it would split from it; edit a copy", name, others,
                   others == 1 ? "" : "s");
    }
    return {};
}

}  // namespace

bool SaveResourceEdits(const std::string& file, const std::vector<TResourceEdit>& edits,
                       const TResourceSaveOptions& options, std::string& error, TResourceRewrite* result) {
    error.clear();
    try {
        std::error_code ec;
        const std::filesystem::path target = std::filesystem::canonical(file, ec);
        if (ec) throw SaveFailure("cannot find " + file + ": " + ec.message());
        struct stat st {};
        if (::stat(target.c_str(), &st) != 0) throw SaveFailure(SystemError("cannot read " + target.string()));
        if (const std::string why = RefusalOf(file, st); !why.empty()) throw SaveFailure(why);
        std::int64_t size = 0;
        std::unique_ptr<FileData> original;
        try {
            original = FileData::Open(target.string(), size);
        } catch (const std::exception& e) {
            throw SaveFailure(std::string("cannot read ") + target.string() + ": " + e.what());
        }
        TResourceRewrite plan;
        if (!RewriteResources(original->View(), edits, options.DropSignature, plan, error)) throw SaveFailure(error);
        original.reset();

        TempFile temp(target);
        // The new file keeps the original's permissions (and owner, where that is allowed).
        if (::fchmod(temp.Fd(), st.st_mode & 07777) != 0) throw SaveFailure(SystemError("cannot set the permissions"));
        if (::geteuid() == 0 && ::fchown(temp.Fd(), st.st_uid, st.st_gid) != 0)
            throw SaveFailure(SystemError("cannot set the owner"));
        if (options.FailPoint == TSaveFailPoint::AfterTempCreated) throw SaveFailure("stopped after the temporary file was made");
        const std::size_t half = plan.Image.size() / 2;
        temp.Write(plan.Image.data(), half);
        if (options.FailPoint == TSaveFailPoint::MidWrite) throw SaveFailure("stopped in the middle of writing");
        temp.Write(plan.Image.data() + half, plan.Image.size() - half);
        temp.Close();
        CheckWritten(temp.Path(), plan);
        if (options.FailPoint == TSaveFailPoint::BeforeRename) throw SaveFailure("stopped before replacing the file");
        if (::rename(temp.Path().c_str(), target.c_str()) != 0)
            throw SaveFailure(SystemError("cannot replace " + target.string()));
        temp.Release();
        if (result) *result = std::move(plan);
        return true;
    } catch (const std::exception& e) {
        error = e.what();
    }
    return false;
}

}  // namespace vestrel
