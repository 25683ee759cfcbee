// Throughput and memory of the engine output reader, beside a plain read() drain of the
// same bytes through the same kind of pipe from the same `cat` child, in one run.
//
//   engine-reader [lines] [payload-bytes]
//   engine-reader --paced [seconds] [payload-bytes]
//
// Cases: tagged messages with a consumer draining the queue; untagged chatter (never
// queued); tagged messages nobody reads (the queue keeps only the newest, as between requests).
//
// --paced: the CPU time of the reader's own thread while an engine writes tagged lines at
// 25,000, 50,000 and 100,000 lines a second (a child process, a burst each millisecond),
// as a share of one core over the run, beside a plain read() drain of the same stream; a
// consumer takes every message as a waiting request would, and its thread's CPU time is
// shown apart.

#include <malloc.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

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
    // Can be called twice, as the cases do with an explicit call and then the destructor:
    // joinable() is false the second time, so the thread is joined once. Once joined, peak_ has no
    // other writer and needs no lock.
    std::size_t stop() {
        if (thread_.joinable()) {
            done_ = true;
            thread_.join();
        }
        // One more reading from the caller's thread, so memory still held at the end counts even
        // if it was allocated after the last sample.
        std::size_t now = in_use();
        if (now > peak_) peak_ = now;
        // The sizes are unsigned, so a heap that never rose above its start must give 0 here and
        // not a wrapped, huge difference.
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
    // Heap in use when the sampler is built. The cases build it after the pipe and the queue, so
    // what those already hold is left out of the result.
    std::size_t base_;
    std::size_t peak_ = 0;
    std::atomic<bool> done_{false};
    // Must stay the last member: members are initialised in declaration order, and the thread
    // reads peak_ and done_ as soon as it starts.
    std::thread thread_;
};

// One result line. lines and bytes describe the input given to the case, not what arrived; queued
// stays 0 for a plain drain.
struct Row {
    const char* name;
    std::size_t lines = 0;
    std::size_t bytes = 0;
    double seconds = 0;
    std::size_t peak_heap = 0;
    std::size_t queued = 0;
};

// The standard output of `program` with `arguments`, which `child` then holds.
std::unique_ptr<platform::PipeReader> output_of(platform::ProcessLauncher& launcher, std::filesystem::path program,
                                               std::vector<std::string> arguments,
                                               std::unique_ptr<platform::ChildProcess>& child) {
    // A program that cannot be started ends the whole benchmark. The child goes out through the
    // reference because the caller must first drain the pipe and only then wait for it.
    platform::ProcessSpec description;
    description.program = std::move(program);
    description.arguments = std::move(arguments);
    description.stdout_spec = platform::StreamSpec::pipe();
    auto spawned = launcher.spawn(description);
    if (!spawned) {
        // The path is read from description, since program was moved from above.
        std::fprintf(stderr, "cannot start %s: %s\n", description.program.c_str(), spawned.error().text.c_str());
        std::exit(1);
    }
    child = std::move(spawned->child);
    return std::move(spawned->stdout_pipe);
}

std::unique_ptr<platform::PipeReader> cat_pipe(platform::ProcessLauncher& launcher, const std::filesystem::path& file,
                                              std::unique_ptr<platform::ChildProcess>& child) {
    return output_of(launcher, "/bin/cat", {file.string()}, child);
}

// Runs the real reader on a thread of its own, which owns the pipe and the sending end, while this
// thread plays the consumer. With consume false nothing is taken until the reader has ended, so
// queued then shows how much the queue kept.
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
        // The join comes first so that the backlog builds up untouched. The deadline is the
        // present moment, so the loop takes what is left without waiting for more.
        reader.join();
        while (receiver.receive_until(Clock::now())) ++row.queued;
    }
    // Read before heap.stop(), which can wait out a sampler sleep of up to 10 ms that would
    // otherwise count as reading time.
    row.seconds = std::chrono::duration<double>(Clock::now() - started).count();
    row.peak_heap = heap.stop();
    (void)child->wait();
    return row;
}

// The baseline for through_reader: same file, same cat child, same sampler, but the bytes are
// dropped and no second thread reads them.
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
        // A read error and the end of the stream both end the loop; the comparison of total with
        // bytes below is what reveals a drain that stopped early.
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

// The filler goes in unescaped, so it must hold no quote, backslash or control character. The
// length is 70 bytes plus the digits of n plus the filler: 151 for n = 0 and a filler of 80, 156
// for n = 399999.
std::string tagged_line(std::size_t n, const std::string& filler) {
    return R"({"protocol":"kestrelon.desktop/v1","kind":"progress","id":)" + std::to_string(n) + R"(,"text":")" +
           filler + "\"}\n";
}

// Returns the sum of the line lengths, which the drain checks its own count against. The stream
// closes on return, so the file is complete before cat opens it.
std::size_t write_lines(const std::filesystem::path& file, std::size_t lines, std::size_t payload, bool tagged) {
    std::ofstream out(file, std::ios::binary);
    std::string filler(payload, 'x');
    std::size_t bytes = 0;
    for (std::size_t i = 0; i < lines; ++i) {
        std::string line = tagged ? tagged_line(i, filler) : "engine: step " + std::to_string(i) + " " + filler + "\n";
        out << line;
        bytes += line.size();
    }
    return bytes;
}

// The rates are input over time, so in the case nobody reads, lines/s covers all lines sent and
// not just the few still queued.
void print(const Row& row) {
    double mib = static_cast<double>(row.bytes) / (1024.0 * 1024.0);
    std::printf("%-44s %9zu lines %8.1f MiB %7.3f s %11.0f lines/s %8.1f MiB/s  peak heap %8.1f KiB  queued %zu\n",
                row.name, row.lines, mib, row.seconds, static_cast<double>(row.lines) / row.seconds, mib / row.seconds,
                static_cast<double>(row.peak_heap) / 1024.0, row.queued);
}

// The paced engine: `rate` tagged lines a second for `seconds` on standard output, a
// burst of rate/1000 lines each millisecond, on the monotonic clock.
int write_paced(long rate, double seconds, std::size_t payload) {
    const std::string filler(payload, 'x');
    // Whole lines per millisecond, rounded down: 25,000 gives 25 a tick, and over 5 seconds 5,000
    // ticks make 125,000 lines. A rate below 1,000 would write nothing.
    const long per_tick = rate / 1000;
    const long ticks = static_cast<long>(seconds * 1000);
    std::string burst;
    timespec next;
    clock_gettime(CLOCK_MONOTONIC, &next);
    std::size_t n = 0;
    for (long tick = 0; tick < ticks; ++tick) {
        burst.clear();
        for (long i = 0; i < per_tick; ++i) burst += tagged_line(n++, filler);
        // write() may accept part of the burst, so the loop goes on with the rest; a lost tail
        // would cut a line in two.
        for (std::string_view rest = burst; !rest.empty();) {
            ssize_t wrote = ::write(STDOUT_FILENO, rest.data(), rest.size());
            if (wrote < 0) return 1;
            rest.remove_prefix(static_cast<std::size_t>(wrote));
        }
        // The next deadline is counted from the previous one, not from now. Time spent writing
        // does not add up, and after a late tick the absolute sleep returns at once until the
        // schedule is met again.
        next.tv_nsec += 1'000'000;
        // clock_nanosleep rejects a nanosecond field of a full second or more. One subtraction is
        // enough as a step is 1 ms: 999,500,000 becomes 1,000,500,000, then 500,000 with a second
        // carried.
        if (next.tv_nsec >= 1'000'000'000) {
            next.tv_nsec -= 1'000'000'000;
            ++next.tv_sec;
        }
        clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &next, nullptr);
    }
    return 0;
}

// Covers the calling thread alone, so it must be called on the thread being measured.
double thread_cpu_seconds() {
    timespec now;
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}

// taken counts messages in paced_reader but newlines in paced_drain, where consumer_cpu stays 0.
struct PacedRow {
    double wall = 0;
    double reader_cpu = 0;
    double consumer_cpu = 0;
    std::size_t taken = 0;
};

// Starts this same executable again as the writer. The flag and three numbers, with the program
// name, make the five arguments main checks for, in the order it reads them.
std::unique_ptr<platform::PipeReader> paced_pipe(platform::ProcessLauncher& launcher, long rate, double seconds,
                                                std::size_t payload, std::unique_ptr<platform::ChildProcess>& child) {
    return output_of(launcher, std::filesystem::read_symlink("/proc/self/exe"),
                     {"--write-paced", std::to_string(rate), std::to_string(seconds), std::to_string(payload)}, child);
}

PacedRow paced_reader(platform::ProcessLauncher& launcher, long rate, double seconds, std::size_t payload) {
    PacedRow row;
    std::unique_ptr<platform::ChildProcess> child;
    auto pipe = paced_pipe(launcher, rate, seconds, payload, child);
    auto [sender, receiver] = make_message_queue();
    auto started = Clock::now();
    std::thread reader([&row, pipe = std::move(pipe), sender = std::move(sender)]() mutable {
        engine_output_reader(std::move(pipe), std::move(sender), nullptr);
        // The thread is new, so its CPU clock started at zero and needs no starting value. The
        // field is read after the join.
        row.reader_cpu = thread_cpu_seconds();
    });
    // The consumer is the calling thread, which has used CPU in earlier cases, so a difference is
    // needed here.
    const double consumer_start = thread_cpu_seconds();
    // A request that waits: every message taken (and so parsed) as it comes.
    while (auto message = receiver.receive_until(Clock::now() + std::chrono::seconds(30))) {
        if (message->contains("kind")) ++row.taken;
    }
    row.consumer_cpu = thread_cpu_seconds() - consumer_start;
    reader.join();
    row.wall = std::chrono::duration<double>(Clock::now() - started).count();
    (void)child->wait();
    return row;
}

PacedRow paced_drain(platform::ProcessLauncher& launcher, long rate, double seconds, std::size_t payload) {
    PacedRow row;
    std::unique_ptr<platform::ChildProcess> child;
    auto pipe = paced_pipe(launcher, rate, seconds, payload, child);
    auto started = Clock::now();
    // The drain gets its own thread so that its CPU clock holds this work alone, as the reader's
    // does.
    std::thread drain([&row, pipe = std::move(pipe)] {
        char buffer[8192];
        for (;;) {
            auto got = pipe->read(buffer);
            if (!got || *got == 0) break;
            // Counting newlines counts a line once even when it is split over two reads.
            row.taken += static_cast<std::size_t>(std::count(buffer, buffer + *got, '\n'));
        }
        row.reader_cpu = thread_cpu_seconds();
    });
    drain.join();
    row.wall = std::chrono::duration<double>(Clock::now() - started).count();
    (void)child->wait();
    return row;
}

int run_paced(double seconds, std::size_t payload) {
    auto launcher = platform::make_posix_process_launcher();
    std::printf("engine output reader at a steady rate, tagged lines of ~%zu bytes, %.0f s a case; CPU as a share of "
                "one core\n",
                tagged_line(0, std::string(payload, 'x')).size(), seconds);
    for (long rate : {25'000L, 50'000L, 100'000L}) {
        PacedRow drain = paced_drain(*launcher, rate, seconds, payload);
        PacedRow reader = paced_reader(*launcher, rate, seconds, payload);
        // Microseconds per line, or 0 when no line came. For example, 0.05 s of CPU for 125,000
        // lines is 0.4 us a line, and over a 5 s run a share of 1 %.
        auto per_line = [](double cpu, std::size_t lines) { return lines ? cpu / static_cast<double>(lines) * 1e6 : 0; };
        std::printf("%7ld lines/s  plain drain %5.2f %% (%.2f us/line)  reader %5.2f %% (%.2f us/line, %zu taken)  "
                    "taker %5.1f %% (%.2f us/line)\n",
                    rate, 100 * drain.reader_cpu / drain.wall, per_line(drain.reader_cpu, drain.taken),
                    100 * reader.reader_cpu / reader.wall, per_line(reader.reader_cpu, reader.taken), reader.taken,
                    100 * reader.consumer_cpu / reader.wall, per_line(reader.consumer_cpu, reader.taken));
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    // The child mode started by paced_pipe; its standard output is the measured stream, so nothing
    // else may be printed there.
    if (argc > 1 && std::strcmp(argv[1], "--write-paced") == 0 && argc == 5) {
        return write_paced(std::strtol(argv[2], nullptr, 10), std::atof(argv[3]), std::strtoull(argv[4], nullptr, 10));
    }
    if (argc > 1 && std::strcmp(argv[1], "--paced") == 0) {
        return run_paced(argc > 2 ? std::atof(argv[2]) : 5.0, argc > 3 ? std::strtoull(argv[3], nullptr, 10) : 80);
    }
    std::size_t lines = argc > 1 ? std::strtoull(argv[1], nullptr, 10) : 400'000;
    std::size_t payload = argc > 2 ? std::strtoull(argv[2], nullptr, 10) : 80;
    // The process id keeps runs at the same time out of each other's files.
    auto folder = std::filesystem::temp_directory_path() / ("kestrelon-bench-" + std::to_string(::getpid()));
    std::filesystem::create_directories(folder);
    auto tagged = folder / "tagged.jsonl";
    auto chatter = folder / "chatter.txt";
    std::size_t tagged_bytes = write_lines(tagged, lines, payload, true);
    std::size_t chatter_bytes = write_lines(chatter, lines, payload, false);
    // The unread case gets a quarter of the lines, 100,000 by default.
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
    // Each case has waited for its cat child by now, so no process still reads these files.
    std::filesystem::remove_all(folder);
    return 0;
}
