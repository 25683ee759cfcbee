#pragma once
// This machine as the runtime lookup sees it, and starting the environment with the
// runtime it found. UI thread only (the environment belongs to the thread that asks).

#include <string>

#include "platform/win32/webview2_interfaces.h"
#include "platform/win32/webview2_runtime_lookup.h"

namespace kestrelon::platform::win32 {

// The registry, the environment and the files of this machine.
RuntimeMachine this_machine();

// Loads the runtime's library (it stays loaded for the process) and starts creating the
// environment; `handler` hears the outcome later, on this thread.
Result<> start_webview2_environment(const WebView2Runtime& runtime, const std::wstring& user_data_folder,
                                    wv2::EnvironmentCompletedHandler* handler);

}  // namespace kestrelon::platform::win32
