// Batch analysis: a walk, N workers and one writer. This file is the scheduler; the walk is in
// BatchWalk.cpp and the output side in BatchPrinter.cpp.
//
// The walk runs on its own thread and hands numbered entries to a bounded queue. Each worker
// takes the next entry, analyses that one file with its own reader and writes the document into
// pieces of its own; the writer prints the documents strictly in walk order. A worker takes entry
// k only while k lies within a window of the next document to print, so at most `window`
// finished documents wait for an earlier slow one, and each worker holds one file at a time.
// A document that grows large goes out as it is made once its turn has come, so none is ever
// held whole in memory past `streamFrom` bytes. With one job there are no threads: the walk, the
// analysis and the output take turns.
#include "Batch.h"

#include <unistd.h>

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <map>
#include <mutex>
#include <ostream>
#include <streambuf>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "BatchInternal.h"
#include "Orvane_PE.h"

namespace vestrel::cli {

namespace {

using batch::Done;
using batch::Printer;

struct Job {
    std::uint64_t seq = 0;
    WalkEntry entry;
};

// What the walk thread, the workers and the writer share; one lock.
struct Shared {
    std::mutex m;
    std::condition_variable workReady;  // an entry arrived, the walk ended, or the window moved
    std::condition_variable queueRoom;  // the walk may add entries again
    std::condition_variable docReady;   // a document is finished
    std::condition_variable written;    // the writer finished a document, or the run stops
    std::deque<Job> queue;
    std::map<std::uint64_t, Done> done;
    std::uint64_t found = 0;        // entries the walk has produced
    std::uint64_t nextWrite = 0;    // the next document to print
    std::uint64_t writtenUpTo = 0;  // the documents before this one are wholly out
    bool walkDone = false;
    bool stop = false;  // the output failed: everyone ends
    std::size_t queueCap = 0;
    std::uint64_t window = 0;
};

// A document kept as the pieces the JSON writer hands over (64 KiB each but the last), so that a
// large one is never copied again while it grows. Past `streamFrom` bytes it waits until every
// earlier document is out and then writes to the output itself: the writer thread is then
// waiting for this very document and leaves the output alone until it is handed over.
class PieceBuf : public std::streambuf {
public:
    PieceBuf(Shared& s, std::uint64_t seq, std::ostream& out, std::size_t streamFrom)
        : s_(s), seq_(seq), out_(out), streamFrom_(streamFrom) {}

    std::vector<std::string> pieces;
    bool Streamed() const { return streaming_; }

protected:
    std::streamsize xsputn(const char* s, std::streamsize n) override {
        Put(std::string_view(s, static_cast<std::size_t>(n)));
        return n;
    }
    int_type overflow(int_type ch) override {
        if (!traits_type::eq_int_type(ch, traits_type::eof())) {
            const char c = traits_type::to_char_type(ch);
            Put(std::string_view(&c, 1));
        }
        return traits_type::not_eof(ch);
    }

private:
    void Put(std::string_view piece) {
        if (dropped_) return;
        if (streaming_) {
            out_.write(piece.data(), static_cast<std::streamsize>(piece.size()));
            return;
        }
        held_ += piece.size();
        pieces.emplace_back(piece);
        if (held_ < streamFrom_) return;
        {
            std::unique_lock lock(s_.m);
            s_.written.wait(lock, [&] { return s_.stop || s_.writtenUpTo == seq_; });
            if (s_.stop) {
                dropped_ = true;  // the output failed: nothing more is written
                pieces.clear();
                return;
            }
        }
        streaming_ = true;
        for (const std::string& p : pieces)
            out_.write(p.data(), static_cast<std::streamsize>(p.size()));
        std::vector<std::string>().swap(pieces);
    }

    Shared& s_;
    std::uint64_t seq_;
    std::ostream& out_;
    std::size_t streamFrom_;
    std::size_t held_ = 0;
    bool streaming_ = false, dropped_ = false;
};

Done Analyse(TPEReader& reader, const WalkEntry& entry, const BatchOptions& options, Shared& s,
             std::uint64_t seq, std::ostream& out) {
    Done d;
    if (!entry.error.empty()) {
        d.document = ErrorDocument(entry.path, entry.error);
        d.failed = true;
        return d;
    }
    // A document that already went out cannot be taken back: its line is ended and the error
    // document follows on a line of its own.
    PieceBuf buf(s, seq, out, options.streamFrom);
    try {
        reader.SetFileName(entry.path);
        d.bytes = static_cast<std::uint64_t>(std::max<std::int64_t>(reader.Size(), 0));
        std::ostream text(&buf);
        WriteJsonReport(reader, options.report, text);
        if (reader.FileChanged()) {
            d.document = ErrorDocument(entry.path, "the file changed on disk while it was read");
            d.failed = true;
        } else {
            d.pieces = std::move(buf.pieces);
        }
    } catch (const std::exception& e) {
        d.document = ErrorDocument(entry.path, e.what());
        d.failed = true;
    }
    d.streamed = buf.Streamed();
    reader.Close();  // release this file before the next one
    return d;
}

unsigned JobCount(const BatchOptions& options) {
    return options.jobs != 0 ? options.jobs : std::max(1u, std::thread::hardware_concurrency());
}

void Configure(TPEReader& reader, const BatchOptions& options) {
    reader.SetFindStrings(options.report.strings);
    // Several readers at once already keep the cores busy: no second thread for each one.
    reader.SetOverlapScan(JobCount(options) == 1);
    reader.SetReadHeadersOnly(options.headersOnly);
    reader.SetFileHashes(ReaderFileHashes(options.report));
    reader.SetSignatureDatabase(options.signatures);
    reader.SetYaraRules(options.yara);
}

void Worker(Shared& s, const BatchOptions& options, std::ostream& out) {
    TPEReader reader;
    Configure(reader, options);
    for (;;) {
        Job job;
        {
            std::unique_lock lock(s.m);
            s.workReady.wait(lock, [&] {
                return s.stop || (!s.queue.empty() && s.queue.front().seq < s.nextWrite + s.window) ||
                       (s.queue.empty() && s.walkDone);
            });
            if (s.stop || s.queue.empty()) return;
            job = std::move(s.queue.front());
            s.queue.pop_front();
        }
        s.queueRoom.notify_one();
        Done d = Analyse(reader, job.entry, options, s, job.seq, out);
        {
            std::lock_guard lock(s.m);
            s.done.emplace(job.seq, std::move(d));
        }
        s.docReady.notify_one();
    }
}

}  // namespace

int RunBatch(const BatchOptions& options, std::ostream& out, std::ostream& err) {
    const unsigned jobs = JobCount(options);
    const bool progress =
        options.progress > 0 || (options.progress < 0 && ::isatty(STDERR_FILENO) == 1);
    Printer printer(out, err, progress);
    Shared s;

    if (jobs == 1) {
        // One job: the walk, the analysis and the output take turns on this thread, with no
        // hand-over between threads. Every earlier document is out when a file is analysed,
        // so a large document goes out as it is made, as with several workers.
        TPEReader reader;
        Configure(reader, options);
        WalkPaths(options.paths, [&](WalkEntry&& e) {
            const std::uint64_t seq = s.found++;
            s.writtenUpTo = seq;
            return printer.Put(Analyse(reader, e, options, s, seq, out), s.found, true);
        });
        return printer.Finish();
    }

    s.queueCap = 4 * static_cast<std::size_t>(jobs) + 64;
    s.window = 4 * static_cast<std::uint64_t>(jobs) + 16;
    std::thread walk([&] {
        WalkPaths(options.paths, [&](WalkEntry&& e) {
            std::unique_lock lock(s.m);
            s.queueRoom.wait(lock, [&] { return s.stop || s.queue.size() < s.queueCap; });
            if (s.stop) return false;
            s.queue.push_back(Job{s.found++, std::move(e)});
            lock.unlock();
            s.workReady.notify_one();
            return true;
        });
        {
            std::lock_guard lock(s.m);
            s.walkDone = true;
        }
        s.workReady.notify_all();
        s.docReady.notify_all();
    });
    std::vector<std::thread> workers;
    workers.reserve(jobs);
    for (unsigned i = 0; i < jobs; ++i) workers.emplace_back(Worker, std::ref(s), std::cref(options), std::ref(out));

    for (;;) {
        Done d;
        std::uint64_t total = 0;
        bool walking = false;
        {
            std::unique_lock lock(s.m);
            s.docReady.wait(lock, [&] {
                return s.done.count(s.nextWrite) != 0 || (s.walkDone && s.nextWrite == s.found);
            });
            auto it = s.done.find(s.nextWrite);
            if (it == s.done.end()) break;  // every entry written
            d = std::move(it->second);
            s.done.erase(it);
            ++s.nextWrite;
            total = s.found;
            walking = !s.walkDone;
        }
        s.workReady.notify_all();  // the window moved
        const bool ok = printer.Put(d, total, walking);
        {
            std::lock_guard lock(s.m);
            s.writtenUpTo = s.nextWrite;
        }
        s.written.notify_all();
        if (!ok) break;
    }
    {
        std::lock_guard lock(s.m);
        s.stop = true;  // after a write error the walk and the workers end here
    }
    s.workReady.notify_all();
    s.queueRoom.notify_all();
    s.written.notify_all();
    walk.join();
    for (auto& w : workers) w.join();
    return printer.Finish();
}

}  // namespace vestrel::cli
