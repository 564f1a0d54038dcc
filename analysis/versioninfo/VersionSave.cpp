// TVersionInformation::SaveData: the rebuilt block goes into the file through a temporary file in
// the same folder, which replaces the original only when it is complete and reads back right.
// On any failure the original stays as it was and the temporary file is removed.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>

#include "Orvane_VersionInfo.h"
#include "core/Format.h"
#include "reader/FileData.h"
#include "versioninfo/ResourceSectionRewriter.h"
#include "versioninfo/VersionBlockReader.h"
#include "versioninfo/VersionBlockWriter.h"
#include "versioninfo/VersionResources.h"

namespace vestrel {

namespace {

// Carries a finished message out of any step of the save. Throwing it unwinds through TempFile,
// whose destructor cleans up, and SaveData turns the text into FLastError.
class SaveFailure : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

std::string SystemError(const std::string& what) { return what + ": " + std::strerror(errno); }

// The temporary file: created in the folder of `target`, removed again unless released.
class TempFile {
public:
    // The file sits beside the target because rename cannot cross file systems. For app.exe the
    // pattern is ".app.exe.vestrel-XXXXXX"; mkstemp overwrites the X's in place, so path_ is taken
    // from pattern_ only after it succeeded.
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
    int Fd() const { return fd_; }
    const std::string& Path() const { return path_; }
    void Write(const std::uint8_t* p, std::size_t n) {
        // write may take fewer bytes than asked, so the loop moves on by what was taken. An
        // interrupted call is repeated; a result of 0 counts as failure, or the loop might never
        // end.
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
        // Cleared before the close, so that the destructor does not close the same number a second
        // time when close reports an error.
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

// The written file read back: the version resource of that language holds the new block's
// content, and every resource is the one intended, byte for byte.
void CheckWritten(const std::string& path, const TResourceRewrite& plan, std::uint32_t lang, const std::string& block) {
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
    // The written tree may list the resources in another order than the plan, so both lists are
    // sorted by the same key before they are compared pair by pair.
    std::sort(want.begin(), want.end(), ResourceKeyLess);
    std::sort(now.begin(), now.end(), ResourceKeyLess);
    for (std::size_t i = 0; i < want.size(); ++i)
        if (!SameResource(want[i], now[i])) throw SaveFailure("a resource of the written file differs from what was meant");
    const TVersionBlockData wanted = ReadVersionBlock({reinterpret_cast<const std::uint8_t*>(block.data()), block.size()});
    for (const TVersionResource& r : ListVersionResources(v).Items) {
        // LangId is the entry as stored, with bit 31 set for a name string. As lang is at most
        // 0xFFFF, an entry with a string for its language never matches.
        if (r.NameId != 1 || r.LangId != lang) continue;
        if (r.Item.RawDataSize != block.size() || !v.contains(r.DataOffset, block.size()))
            throw SaveFailure("the written version resource has another size");
        const TVersionBlockData got = ReadVersionBlock(v.sub(r.DataOffset, block.size()));
        // Comparing raw memory works here because VS_FIXEDFILEINFO consists of 32-bit fields only
        // and has no padding bytes.
        if (!got.Valid || got.Tables != wanted.Tables ||
            std::memcmp(&got.Fixed, &wanted.Fixed, sizeof got.Fixed) != 0)
            throw SaveFailure("the written version resource reads back differently");
        return;
    }
    throw SaveFailure("the written file has no version resource in that language");
}

}  // namespace

// Returns an empty string both when no block was read and when the writer refuses one, and drops
// the reason. SaveData calls BuildVersionBlock itself to keep that text.
std::string TVersionInformation::BuildBlock() const {
    if (FHeader.empty()) return {};
    std::string block, error;
    return BuildVersionBlock(FixedInfo(), FVI, block, error) ? block : std::string();
}

bool TVersionInformation::SaveData() {
    FLastError.clear();
    if (FHeader.empty()) {
        FLastError = "no version block was read";
        return false;
    }
    const bool ok = [&] {
        try {
            if (FRL.empty()) throw SaveFailure("the file has no version resource to store the block under");
            std::string block, error;
            // Built before the file is touched, so a block over the 16-bit length limit fails with
            // nothing created on disk.
            if (!BuildVersionBlock(FixedInfo(), FVI, block, error)) throw SaveFailure(error);

            std::error_code ec;
            // Resolves symbolic links, so the rename below replaces the file itself and not a link
            // to it, and the temporary file lands in the real folder.
            const std::filesystem::path target = std::filesystem::canonical(FFilename, ec);
            if (ec) throw SaveFailure("cannot find " + FFilename + ": " + ec.message());
            struct stat st {};
            if (::stat(target.c_str(), &st) != 0) throw SaveFailure(SystemError("cannot read " + target.string()));
            std::int64_t size = 0;
            std::unique_ptr<FileData> original;
            try {
                original = FileData::Open(target.string(), size);
            } catch (const std::exception& e) {
                throw SaveFailure(std::string("cannot read ") + target.string() + ": " + e.what());
            }
            const std::uint32_t lang = FRL[0].Lang & 0xFFFF;
            TResourceRewrite plan;
            if (!RewriteResource(original->View(), TResId{false, 16, {}}, TResId{false, 1, {}}, TResId{false, lang, {}},
                                 FRL[0].CodePage, block, FDropSignature, plan, error))
                throw SaveFailure(error);
            // The original is let go before it is replaced. From here on the save works from plan,
            // which therefore must not point into the original's bytes.
            original.reset();

            TempFile temp(target);
            // The new file keeps the original's permissions (and owner, where that is allowed).
            if (::fchmod(temp.Fd(), st.st_mode & 07777) != 0) throw SaveFailure(SystemError("cannot set the permissions"));
            if (::geteuid() == 0 && ::fchown(temp.Fd(), st.st_uid, st.st_gid) != 0)
                throw SaveFailure(SystemError("cannot set the owner"));
            if (FFailPoint == TSaveFailPoint::AfterTempCreated) throw SaveFailure("stopped after the temporary file was made");
            // Written in two parts so that MidWrite can stop with a truly incomplete file. An
            // image of 7 bytes is split into 3 and 4.
            const std::size_t half = plan.Image.size() / 2;
            temp.Write(plan.Image.data(), half);
            if (FFailPoint == TSaveFailPoint::MidWrite) throw SaveFailure("stopped in the middle of writing");
            temp.Write(plan.Image.data() + half, plan.Image.size() - half);
            temp.Close();
            // Runs after Close, so flush and close errors have already been reported, and before
            // the rename, while the original is still in place.
            CheckWritten(temp.Path(), plan, lang, block);
            if (FFailPoint == TSaveFailPoint::BeforeRename) throw SaveFailure("stopped before replacing the file");
            if (::rename(temp.Path().c_str(), target.c_str()) != 0)
                throw SaveFailure(SystemError("cannot replace " + target.string()));
            // The temporary name is gone after the rename, so the destructor must not try to
            // remove it.
            temp.Release();
            // Later reads take the new file from disk, not the view of the old one.
            FMFB = {};
            // With FRMF set, ReadVersionData opens FFilename even for an object that was made from
            // a view.
            FRMF = true;
            return true;
        } catch (const SaveFailure& e) {
            FLastError = e.what();
        } catch (const std::exception& e) {
            FLastError = e.what();
        }
        return false;
    }();
    FModified = false;
    return ok;
}

}  // namespace vestrel
