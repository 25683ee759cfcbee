// url-bench: parses a corpus (one URL per line, or "input\tbase") repeatedly and prints
// URLs per second, so run.sh can set it beside the same corpus through Node's URL.
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

#include "support/url.h"

int main(int argc, char** argv) {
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

    using Clock = std::chrono::steady_clock;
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
