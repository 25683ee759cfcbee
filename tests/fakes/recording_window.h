// A test double of a window: it writes down each operation asked of it, arguments
// included, for the tests of what the page bridge does with a window. With `fails`, every
// operation fails with recording_window_refused, and a maximise leaves the state as it was.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "platform/window.h"

namespace kestrelon::testing {

inline const std::string recording_window_refused = "the window refused";

class RecordingWindow final : public platform::Window {
public:
    struct Options {
        std::string url;  // what url() answers
        bool fails = false;
        bool maximized = false;
    };

    RecordingWindow() = default;
    explicit RecordingWindow(Options options) : options_(std::move(options)), maximized_(options_.maximized) {}

    const std::string& label() const override { return label_; }
    Result<> show() override { return record("show"); }
    Result<> hide() override { return record("hide"); }
    Result<> unminimize() override { return record("unminimize"); }
    Result<> focus() override { return record("focus"); }
    Result<> set_title(const std::string& title) override { return record("title " + title); }
    Result<> navigate(const std::string& url) override { return record("navigate " + url); }
    std::string url() const override { return options_.url; }
    bool is_visible() const override { return true; }
    Result<> request_close() override { return record("request_close"); }
    Result<> minimize() override { return record("minimize"); }
    Result<> toggle_maximize() override {
        if (!options_.fails) maximized_ = !maximized_;
        return record("toggle_maximize");
    }
    bool is_maximized() const override { return maximized_; }
    Result<> start_dragging() override { return record("start_dragging"); }
    Result<> set_background_color(platform::Rgba c) override {
        return record("background " + std::to_string(c.r) + "," + std::to_string(c.g) + "," + std::to_string(c.b) +
                      "," + std::to_string(c.a));
    }
    Result<> set_theme(platform::Theme theme) override {
        using platform::Theme;
        return record(std::string("theme ") +
                      (theme == Theme::dark ? "dark" : theme == Theme::light ? "light" : "system"));
    }
    Result<> lock_to_shell_page(std::string) override { return record("lock_to_shell_page"); }

    std::vector<std::string> calls;

private:
    Result<> record(std::string call) {
        calls.push_back(std::move(call));
        if (options_.fails) return fail(recording_window_refused);
        return {};
    }

    Options options_;
    std::string label_ = "main";
    bool maximized_ = false;
};

}  // namespace kestrelon::testing
