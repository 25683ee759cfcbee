#include "core/app.h"

#include <utility>

#include "engine/desktop.h"

namespace kestrelon {

App::App(Facilities facilities, std::vector<std::string> arguments, std::shared_ptr<Workers> workers_)
    : Facilities(facilities), launch_arguments(std::move(arguments)), workers(std::move(workers_)) {}

App::~App() = default;

void App::place_desktop(std::unique_ptr<Desktop> desktop) {
    // Placed once; later attempts keep the first record, which others may be using.
    if (desktop_.load(std::memory_order_acquire) != nullptr) return;
    owned_desktop_ = std::move(desktop);
    desktop_.store(owned_desktop_.get(), std::memory_order_release);
}

}  // namespace kestrelon
