// Batch analysis, the output side: documents in walk order, the progress line and the summary.
#include <algorithm>
#include <chrono>
#include <string>

#include <nlohmann/json.hpp>

#include "Batch.h"
#include "BatchInternal.h"
#include "core/Format.h"

namespace vestrel::cli {

namespace {

using Json = nlohmann::ordered_json;

// Writes finished documents to the output, keeps the running counts and shows speed on the error
// stream. Nothing here reorders or locks, so the caller must pass entries to Put in walk order,
// one call at a time, and then call Finish for the summary and exit status.
double Seconds(std::chrono::steady_clock::time_point since) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

}  // namespace

std::string ErrorDocument(const std::string& path, const std::string& error) {
    // A path may hold bytes that are not UTF-8; the default handler would throw on them, this one
    // substitutes U+FFFD. Indent -1 keeps the document on one line.
    return Json{{"FileName", path}, {"Error", error}}.dump(-1, ' ', false,
                                                           Json::error_handler_t::replace);
}

namespace batch {

bool Printer::Put(const Done& d, std::uint64_t total, bool walking) {
    // Ends the line of a body already written. If that entry also failed, its error document
    // follows on a line of its own.
    if (d.streamed) out_ << '\n';
    for (const std::string& piece : d.pieces)
        out_.write(piece.data(), static_cast<std::streamsize>(piece.size()));
    if (!d.streamed || d.failed) out_ << d.document << '\n';
    // Checked before counting, so a document whose write is seen to fail stays out of the totals.
    if (!out_) return false;
    ++written_;
    bytes_ += d.bytes;
    if (d.failed) ++failed_;
    if (progress_) {
        const auto now = std::chrono::steady_clock::now();
        // Redraws at most once per 200 ms, however fast documents arrive.
        if (now - lastProgress_ >= std::chrono::milliseconds(200)) {
            lastProgress_ = now;
            // The floor keeps the rates from dividing by zero.
            const double t = std::max(Seconds(start_), 1e-9);
            err_ << Fmt("\r%u/%u%s files, %.1f files/s, %.1f MiB/s\x1b[K", written_, total,
                        walking ? "+" : "", static_cast<double>(written_) / t,
                        static_cast<double>(bytes_) / 1048576.0 / t)
                 << std::flush;
            progressShown_ = true;
        }
    }
    return true;
}

int Printer::Finish() {
    out_.flush();
    const double t = std::max(Seconds(start_), 1e-9);
    // Erases the progress line only if one was drawn, so other runs get no escape codes.
    if (progressShown_) err_ << "\r\x1b[K";
    err_ << Fmt("vestrel-cli: %u file(s), %u with an error, %.1f MiB in %.2f s (%.1f files/s, "
                "%.1f MiB/s)\n",
                written_, failed_, static_cast<double>(bytes_) / 1048576.0, t,
                static_cast<double>(written_) / t, static_cast<double>(bytes_) / 1048576.0 / t);
    // A failed write ended the run early; the caller reports why (a closed pipe quietly).
    return failed_ != 0 ? 1 : 0;
}

}  // namespace batch

}  // namespace vestrel::cli
