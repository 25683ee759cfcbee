#include "core/app.h"

#include <string>
#include <system_error>
#include <thread>

#include "engine/desktop.h"

namespace kestrelon {

App::App(Facilities facilities, std::vector<std::string> arguments)
    : Facilities(facilities), launch_arguments(std::move(arguments)) {}

App::~App() = default;

void App::place_desktop(std::unique_ptr<Desktop> desktop) {
    // Placed once; later attempts keep the first record, which others may be using.
    if (desktop_.load(std::memory_order_acquire) != nullptr) return;
    owned_desktop_ = std::move(desktop);
    desktop_.store(owned_desktop_.get(), std::memory_order_release);
}

void start_detached_thread(std::function<void()> task) { std::thread(std::move(task)).detach(); }

Result<> App::spawn_task(std::function<void()> task) {
    try {
        start_thread(std::move(task));
    } catch (const std::system_error& error) {
        // The code's own category reads it: std::thread reports errno values on Windows too.
        return fail(error.code().message() + " (os error " + std::to_string(error.code().value()) + ")");
    }
    return {};
}

}  // namespace kestrelon
