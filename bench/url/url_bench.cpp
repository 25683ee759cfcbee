// url-bench: parses a corpus (one URL per line, or "input\tbase") repeatedly and prints
// URLs per second, so run.sh can set it beside the same corpus through Node's URL.
//   url-bench CORPUS [SECONDS]
//   url-bench --each LONG_INPUTS   one line per case: "name\tsize\tmicroseconds\tok" (or "refused")
#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <string>
#include <string_view>
#include <vector>

#include "support/url.h"

using Clock = std::chrono::steady_clock;

// The median time of one parse of each long input ("name\tsize\tinput" lines), over at
// least five parses and a quarter of a second.
int time_each(const char* path) {
    std::ifstream file(path);
    if (!file) {
        std::cerr << "url-bench: cannot read " << path << '\n';
        return 2;
    }
    for (std::string line; std::getline(file, line);) {
        const auto first = line.find('\t');
        const auto second = line.find('\t', first + 1);
        if (second == std::string::npos) continue;
        const std::string input = line.substr(second + 1);
        std::vector<double> times;
        bool ok = false;
        const auto start = Clock::now();
        while (times.size() < 5 || Clock::now() - start < std::chrono::milliseconds(250)) {
            const auto before = Clock::now();
            auto url = kestrelon::Url::parse(input);
            times.push_back(std::chrono::duration<double, std::micro>(Clock::now() - before).count());
            ok = url.has_value() && !url->href().empty();
        }
        std::nth_element(times.begin(), times.begin() + static_cast<std::ptrdiff_t>(times.size() / 2), times.end());
        std::cout << line.substr(0, second) << '\t' << times[times.size() / 2] << (ok ? "\tok" : "\trefused") << '\n';
    }
    return 0;
}

int main(int argc, char** argv) {
    if (argc == 3 && std::string_view(argv[1]) == "--each") return time_each(argv[2]);
    if (argc < 2) {
        std::cerr << "usage: url-bench CORPUS [SECONDS]\n";
        return 2;
    }
    std::ifstream file(argv[1]);
    if (!file) {
        std::cerr << "url-bench: cannot read " << argv[1] << '\n';
        return 2;
    }
    const double seconds = argc > 2 ? std::atof(argv[2]) : 2.0;
    struct Case {
        std::string input;
        std::optional<kestrelon::Url> base;
    };
    std::vector<Case> corpus;
    for (std::string line; std::getline(file, line);) {
        auto tab = line.find('\t');
        Case item{line.substr(0, tab), std::nullopt};
        if (tab != std::string::npos) {
            auto base = kestrelon::Url::parse(line.substr(tab + 1));
            if (base) item.base = std::move(*base);
        }
        corpus.push_back(std::move(item));
    }
    if (corpus.empty()) return 2;

    std::size_t parsed = 0;
    std::size_t succeeded = 0;
    const auto start = Clock::now();
    auto elapsed = [&] { return std::chrono::duration<double>(Clock::now() - start).count(); };
    while (elapsed() < seconds) {
        for (const auto& item : corpus) {
            auto url = kestrelon::Url::parse(item.input, item.base ? &*item.base : nullptr);
            succeeded += url.has_value() ? url->href().size() & 1 : 0;  // keeps the result observed
        }
        parsed += corpus.size();
    }
    const double rate = static_cast<double>(parsed) / elapsed();
    std::cout << static_cast<long long>(rate) << '\n';
    std::cerr << "url-bench: " << parsed << " parses (" << succeeded << " odd hrefs) in " << elapsed() << " s\n";
    return 0;
}
