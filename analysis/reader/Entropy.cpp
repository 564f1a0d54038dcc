// Shannon entropy of byte ranges.
//
// Reports ask for the entropy of every section and resource, and a hostile file can make
// millions of them cover the same bytes. Three things keep that linear in the file size:
//   - block-wise prefix histograms (at most 4,096 blocks) answer a range from two table rows
//     and at most two partial blocks. They are made by the one pass over the whole file that
//     also gives the file's entropy (and, at open, its checksum); before that pass has run,
//     ranges are hashed directly until the bytes hashed reach a few times the file size. Both
//     ways count the same bytes, so the results are identical;
//   - the answers for up to 65,536 distinct ranges are remembered (many leaves, one range);
//   - all of it has a work budget of 8 times the file size plus 256 MiB; a range that would
//     exceed it gets NaN ("not computed"), never a made-up value.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <optional>
#include <system_error>
#include <vector>

#include "Orvane_PE.h"
#include "reader/Decoders.h"
#include "reader/Results.h"
#include "reader/FileData.h"
#include "reader/WholeFileScan.h"

namespace vestrel {

namespace {

using Histogram = std::uint64_t[256];

// Adds the byte counts of [data, data + size) to `counts`.
void CountBytes(const std::uint8_t* data, std::uint64_t size, Histogram& counts) {
    // A few bytes (a tiny section, a small resource) go straight into the counts.
    if (size < 512) {
        for (std::uint64_t i = 0; i < size; ++i) ++counts[data[i]];
        return;
    }
    // A short range: four tables, cheaper to clear and add up than the eight below; no counter
    // reaches 1,024, so 16 bits hold it.
    if (size < 4096) {
        std::uint16_t c[4][256] = {};
        std::uint64_t i = 0;
        for (; i + 4 <= size; i += 4) {
            ++c[0][data[i]];
            ++c[1][data[i + 1]];
            ++c[2][data[i + 2]];
            ++c[3][data[i + 3]];
        }
        for (; i < size; ++i) ++c[0][data[i]];
        for (int v = 0; v < 256; ++v)
            counts[v] += std::uint64_t{c[0][v]} + c[1][v] + c[2][v] + c[3][v];
        return;
    }
    // Eight interleaved tables keep runs of equal bytes from serialising on one counter; the
    // bytes are taken eight at a time. 32-bit counters: a part of at most 2^32 - 1 bytes at once.
    while (size > 0) {
        const std::uint64_t part = std::min<std::uint64_t>(size, 0xFFFFFFFFu);
        std::uint32_t c[8][256] = {};
        std::uint64_t i = 0;
        for (; i + 8 <= part; i += 8) {
            std::uint64_t q;
            std::memcpy(&q, data + i, 8);
            ++c[0][q & 0xFF];
            ++c[1][(q >> 8) & 0xFF];
            ++c[2][(q >> 16) & 0xFF];
            ++c[3][(q >> 24) & 0xFF];
            ++c[4][(q >> 32) & 0xFF];
            ++c[5][(q >> 40) & 0xFF];
            ++c[6][(q >> 48) & 0xFF];
            ++c[7][q >> 56];
        }
        for (; i < part; ++i) ++c[0][data[i]];
        for (int v = 0; v < 256; ++v) {
            std::uint64_t n = 0;
            for (int t = 0; t < 8; ++t) n += c[t][v];
            counts[v] += n;
        }
        data += part;
        size -= part;
    }
}

// The terms p * log2(p), p = c / n, of one range size n, made as they are first needed: the
// sections and resources of a file often share a size, and a term costs a logarithm. Each term
// is the very value the sum would compute, so the entropy is the same to the last bit.
class TermCache {
public:
    double Term(std::uint64_t c, std::uint64_t n) {
        if (n > kMaxSize) return Compute(c, n);
        if (n != size_) {
            // A new size: the kept terms turn stale at once, without touching them.
            size_ = n;
            ++generation_;
            if (terms_.size() < n + 1) terms_.resize(n + 1);
        }
        Entry& e = terms_[c];
        if (e.Generation != generation_) e = {generation_, Compute(c, n)};
        return e.Value;
    }

private:
    static constexpr std::uint64_t kMaxSize = 65536;
    static double Compute(std::uint64_t c, std::uint64_t n) {
        const double p = static_cast<double>(c) / static_cast<double>(n);
        return p * std::log2(p);
    }
    struct Entry {
        std::uint64_t Generation = 0;
        double Value = 0;
    };
    std::uint64_t size_ = 0, generation_ = 0;
    std::vector<Entry> terms_;
};

double EntropyOfCounts(const Histogram& counts, std::uint64_t size) {
    thread_local TermCache cache;
    double h = 0;
    for (int v = 0; v < 256; ++v) {
        if (counts[v] == 0) continue;
        h -= cache.Term(counts[v], size);
    }
    return h;
}

// Block size of the prefix table: a power of two of at least 16 KiB, at most 4,096 blocks.
std::uint64_t EntropyBlockSize(std::uint64_t fileSize) {
    std::uint64_t block = 16384;
    while (fileSize / block > 4096) block *= 2;
    return block;
}

}  // namespace

double ComputeEntropy(const std::uint8_t* data, std::uint64_t size) {
    if (size == 0) return 0;
    Histogram counts = {};
    CountBytes(data, size, counts);
    return EntropyOfCounts(counts, size);
}

double ScanWholeFile(const FileData& file, std::vector<std::uint64_t>& prefix,
                     TPEChecksumSum* checksum, TWholeFileHasher* hashes, bool besideView) {
    const std::uint64_t size = file.View().size();
    if (size == 0) return 0;
    const std::uint64_t block = EntropyBlockSize(size);
    const std::uint64_t blocks = size / block;
    // Row i holds the counts of the first i blocks.
    const bool rows = prefix.empty();
    if (rows) prefix.assign((blocks + 1) * 256, 0);
    Histogram total = {}, counts = {};  // the whole blocks so far; the current block
    std::uint64_t b = 0, filled = 0;
    const auto piece = [&](const std::uint8_t* p, std::uint64_t k) {
        while (k > 0) {
            // Pieces small enough to stay in the cache between the checksum and the counts.
            const std::uint64_t take = std::min({k, block - filled, std::uint64_t{1} << 16});
            if (checksum) checksum->Add(p, take);
            if (hashes) hashes->Add(p, take);
            CountBytes(p, take, counts);
            p += take;
            k -= take;
            filled += take;
            if (filled < block) continue;
            for (int i = 0; i < 256; ++i) total[i] += counts[i];
            std::fill(std::begin(counts), std::end(counts), 0);
            filled = 0;
            if (rows && ++b <= blocks) std::copy(std::begin(total), std::end(total), &prefix[b * 256]);
        }
    };
    if (besideView)
        file.ReadCopied(0, size, piece);
    else
        file.ReadSequentially(0, size, piece);
    for (int i = 0; i < 256; ++i) total[i] += counts[i];
    return EntropyOfCounts(total, size);
}

void TPEReader::StartScan(const TChecksumCheck* checksum) {
    TReaderResults& r = *FResults;
    const std::uint64_t size = View().size();
    const std::uint32_t set = FOptions.FileHashes & hsWholeFile;
    if (FOptions.OverlapScan && size >= FOptions.OverlapScanFrom && static_cast<std::int64_t>(size) == r.Size) {
        try {
            if (checksum) FScanChecksum = std::make_unique<TChecksumCheck>(*checksum);
            FScan = std::make_unique<TBackgroundScan>(
                *FMFB, set, checksum ? std::optional(checksum->Field) : std::nullopt);
            return;
        } catch (const std::system_error&) {
            // No thread to be had: the pass runs as on a small file.
            FScanChecksum.reset();
        }
    }
    if (!checksum) return;  // made on first use
    TPEChecksumSum sum(checksum->Field);
    TWholeFileHasher hasher(set);
    r.Entropy = ScanWholeFile(*FMFB, FEntropy->Prefix, &sum, &hasher);
    r.EntropyDone = true;
    hasher.Finish(r.Hashes);
    r.HashesDone |= set;
    ReportChecksum(r, *checksum, sum.Result());
}

void TPEReader::TakeScan() const {
    if (!FScan) return;
    // Taken out first: when the pass failed, it counts as not made and the next need runs it.
    const std::unique_ptr<TBackgroundScan> scan = std::move(FScan);
    const std::unique_ptr<TChecksumCheck> checksum = std::move(FScanChecksum);
    TWholeFilePass pass = scan->Take();
    TReaderResults& r = *FResults;
    r.Entropy = pass.Entropy;
    r.EntropyDone = true;
    if (FEntropy->Prefix.empty()) FEntropy->Prefix = std::move(pass.Prefix);
    pass.Hasher->Finish(r.Hashes);
    r.HashesDone |= pass.HashSet;
    if (checksum) ReportChecksum(r, *checksum, pass.Checksum);
}

void TPEReader::ScanFile(std::uint32_t ASet) const {
    TakeScan();
    TReaderResults& r = *FResults;
    const std::uint32_t todo = ASet & hsWholeFile & ~r.HashesDone;
    if (r.EntropyDone && !FEntropy->Prefix.empty() && todo == 0) return;  // the pass above made it
    // A view cut short (the address space ran out) does not hold the whole file: its hashes
    // stay "" rather than describe a part of it.
    const bool whole = static_cast<std::int64_t>(View().size()) == r.Size;
    TWholeFileHasher hasher(whole ? todo : 0);
    r.Entropy = FMFB ? ScanWholeFile(*FMFB, FEntropy->Prefix, nullptr, &hasher) : 0;
    r.EntropyDone = true;
    if (FMFB) {
        hasher.Finish(r.Hashes);
        r.HashesDone |= todo;
    }
}

double TPEReader::Entropy() const {
    if (!FResults->EntropyDone) ScanFile(FOptions.FileHashes);
    return FResults->Entropy;
}

const TFileHashes& TPEReader::WholeFileHashes(std::uint32_t ASet) const {
    // What the option asked for and is still to do goes into the same pass.
    if (FMFB && (ASet & hsWholeFile & ~FResults->HashesDone))
        ScanFile(ASet | (FResults->EntropyDone ? 0 : FOptions.FileHashes));
    return FResults->Hashes;
}

double TPEReader::FileRangeEntropy(std::uint64_t AOffset, std::uint64_t ASize) const {
    const ByteView v = View();
    if (AOffset >= v.size()) return 0;
    const std::uint64_t len = std::min(ASize, v.size() - AOffset);
    const auto known = FEntropy->Memo.find({AOffset, len});
    if (known != FEntropy->Memo.end()) return known->second;

    const std::uint64_t block = EntropyBlockSize(v.size());
    const std::uint64_t budget = 8 * v.size() + (256u << 20);
    // The table of a pass made at open counts as made while that pass still runs beside the
    // load pipeline, so the choices and the budget are those of a pass made at once.
    const bool noPrefix = FEntropy->Prefix.empty() && !FScanChecksum;
    const bool direct =
        len <= 2 * block || (noPrefix && FEntropy->Hashed + len <= 4 * v.size() + (1u << 20));
    const std::uint64_t cost = direct ? len : 2 * block + 256 + (noPrefix ? v.size() : 0);
    if (FEntropy->Hashed + cost > budget) return std::numeric_limits<double>::quiet_NaN();
    FEntropy->Hashed += cost;

    // Large ranges are read as one sequential pass whose pages are released behind it.
    const auto countRange = [this](std::uint64_t off, std::uint64_t n, Histogram& counts) {
        FMFB->ReadSequentially(off, n, [&counts](const std::uint8_t* p, std::uint64_t k) {
            CountBytes(p, k, counts);
        });
    };
    double h;
    if (direct) {
        Histogram counts = {};
        countRange(AOffset, len, counts);
        h = len ? EntropyOfCounts(counts, len) : 0;
    } else {
        TakeScan();
        if (FEntropy->Prefix.empty()) ScanFile(FOptions.FileHashes);
        // len > 2 blocks, so at least one whole block lies inside the range.
        const std::uint64_t first = (AOffset + block - 1) / block;
        const std::uint64_t last = (AOffset + len) / block;
        Histogram counts;
        for (int i = 0; i < 256; ++i)
            counts[i] = FEntropy->Prefix[last * 256 + static_cast<std::uint64_t>(i)] -
                        FEntropy->Prefix[first * 256 + static_cast<std::uint64_t>(i)];
        countRange(AOffset, first * block - AOffset, counts);
        countRange(last * block, AOffset + len - last * block, counts);
        h = EntropyOfCounts(counts, len);
    }
    if (FEntropy->Memo.size() < 65536) FEntropy->Memo.emplace(std::make_pair(AOffset, len), h);
    return h;
}

double TPEReader::GetDataEntropy(std::uint32_t ARVA, std::uint32_t ASize) const {
    return FileRangeEntropy(ARVA, ASize);
}

}  // namespace vestrel
