// Throughput and memory of the engine output reader, beside a plain read() drain of the
// same bytes through the same kind of pipe from the same `cat` child, in one run.
//
//   engine-reader [lines] [payload-bytes]
//
// Cases: tagged messages with a consumer draining the queue; untagged chatter (never
// queued); tagged messages nobody reads (the queue keeps only the newest, as between requests).

#include <malloc.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "engine/engine_channel.h"
#include "platform/posix/linux_backend.h"

namespace {

using Clock = std::chrono::steady_clock;
using namespace kestrelon;

// Samples the heap in use while a case runs; the peak above the starting level is what
// the reader and the queue held. mallinfo2 takes the allocator's locks, so it samples
// sparingly, not to slow the reader it measures.
class HeapSampler {
public:
    HeapSampler() : base_(in_use()), thread_([this] { sample(); }) {}
    ~HeapSampler() { stop(); }
    std::size_t stop() {
        if (thread_.joinable()) {
            done_ = true;
            thread_.join();
        }
        std::size_t now = in_use();
        if (now > peak_) peak_ = now;
        return peak_ > base_ ? peak_ - base_ : 0;
    }

private:
    static std::size_t in_use() { return mallinfo2().uordblks; }
    void sample() {
        while (!done_) {
            std::size_t now = in_use();
            if (now > peak_) peak_ = now;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    }
    std::size_t base_;
    std::size_t peak_ = 0;
    std::atomic<bool> done_{false};
    std::thread thread_;
};

struct Row {
    const char* name;
    std::size_t lines = 0;
    std::size_t bytes = 0;
    double seconds = 0;
    std::size_t peak_heap = 0;
    std::size_t queued = 0;
};

std::unique_ptr<platform::PipeReader> cat_pipe(platform::ProcessLauncher& launcher, const std::filesystem::path& file,
                                              std::unique_ptr<platform::ChildProcess>& child) {
    platform::ProcessSpec description;
    description.program = "/bin/cat";
    description.arguments = {file.string()};
    description.stdout_spec = platform::StreamSpec::pipe();
    auto spawned = launcher.spawn(description);
    if (!spawned) {
        std::fprintf(stderr, "cannot start cat: %s\n", spawned.error().text.c_str());
        std::exit(1);
    }
    child = std::move(spawned->child);
    return std::move(spawned->stdout_pipe);
}

Row through_reader(const char* name, platform::ProcessLauncher& launcher, const std::filesystem::path& file,
                   std::size_t lines, std::size_t bytes, bool consume) {
    Row row{name, lines, bytes};
    std::unique_ptr<platform::ChildProcess> child;
    auto pipe = cat_pipe(launcher, file, child);
    auto [sender, receiver] = make_message_queue();
    HeapSampler heap;
    auto started = Clock::now();
    std::thread reader(engine_output_reader, std::move(pipe), std::move(sender), nullptr);
    if (consume) {
        // Drain as a waiting request would, until the reader closes the queue.
        while (receiver.receive_until(Clock::now() + std::chrono::seconds(30))) ++row.queued;
        reader.join();
    } else {
        reader.join();
        while (receiver.receive_until(Clock::now())) ++row.queued;
    }
    row.seconds = std::chrono::duration<double>(Clock::now() - started).count();
    row.peak_heap = heap.stop();
    (void)child->wait();
    return row;
}

Row plain_drain(platform::ProcessLauncher& launcher, const std::filesystem::path& file, std::size_t lines,
                std::size_t bytes) {
    Row row{"plain read() drain, 8192-byte buffer", lines, bytes};
    std::unique_ptr<platform::ChildProcess> child;
    auto pipe = cat_pipe(launcher, file, child);
    HeapSampler heap;
    auto started = Clock::now();
    char buffer[8192];
    std::size_t total = 0;
    for (;;) {
        auto got = pipe->read(buffer);
        if (!got || *got == 0) break;
        total += *got;
    }
    row.seconds = std::chrono::duration<double>(Clock::now() - started).count();
    row.peak_heap = heap.stop();
    if (total != bytes) std::fprintf(stderr, "drained %zu of %zu bytes\n", total, bytes);
    (void)child->wait();
    return row;
}

std::size_t write_lines(const std::filesystem::path& file, std::size_t lines, std::size_t payload, bool tagged) {
    std::ofstream out(file, std::ios::binary);
    std::string filler(payload, 'x');
    std::size_t bytes = 0;
    for (std::size_t i = 0; i < lines; ++i) {
        std::string line = tagged ? R"({"protocol":"kestrelon.desktop/v1","kind":"progress","id":)" + std::to_string(i) +
                                        R"(,"text":")" + filler + "\"}\n"
                                  : "engine: step " + std::to_string(i) + " " + filler + "\n";
        out << line;
        bytes += line.size();
    }
    return bytes;
}

void print(const Row& row) {
    double mib = static_cast<double>(row.bytes) / (1024.0 * 1024.0);
    std::printf("%-44s %9zu lines %8.1f MiB %7.3f s %11.0f lines/s %8.1f MiB/s  peak heap %8.1f KiB  queued %zu\n",
                row.name, row.lines, mib, row.seconds, static_cast<double>(row.lines) / row.seconds, mib / row.seconds,
                static_cast<double>(row.peak_heap) / 1024.0, row.queued);
}

}  // namespace

int main(int argc, char** argv) {
    std::size_t lines = argc > 1 ? std::strtoull(argv[1], nullptr, 10) : 400'000;
    std::size_t payload = argc > 2 ? std::strtoull(argv[2], nullptr, 10) : 80;
    auto folder = std::filesystem::temp_directory_path() / ("kestrelon-bench-" + std::to_string(::getpid()));
    std::filesystem::create_directories(folder);
    auto tagged = folder / "tagged.jsonl";
    auto chatter = folder / "chatter.txt";
    std::size_t tagged_bytes = write_lines(tagged, lines, payload, true);
    std::size_t chatter_bytes = write_lines(chatter, lines, payload, false);
    std::size_t backlog_lines = lines / 4;
    auto backlog = folder / "backlog.jsonl";
    std::size_t backlog_bytes = write_lines(backlog, backlog_lines, payload, true);

    auto launcher = platform::make_posix_process_launcher();
    std::printf("engine output reader, %zu lines of ~%zu bytes each, through a pipe from cat\n", lines,
                tagged_bytes / lines);
    print(plain_drain(*launcher, tagged, lines, tagged_bytes));
    print(through_reader("reader: tagged messages, queue drained", *launcher, tagged, lines, tagged_bytes, true));
    print(plain_drain(*launcher, chatter, lines, chatter_bytes));
    print(through_reader("reader: untagged chatter (never queued)", *launcher, chatter, lines, chatter_bytes, true));
    print(through_reader("reader: tagged, nobody reading the queue", *launcher, backlog, backlog_lines, backlog_bytes,
                         false));
    std::filesystem::remove_all(folder);
    return 0;
}
