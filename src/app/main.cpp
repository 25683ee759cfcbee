#include "app/entry.h"
#include "platform/native.h"

#ifdef _WIN32
// A GUI program: the arguments come from the UTF-16 command line, not from argv.
int wmain(int, wchar_t**) {
    auto platform = kestrelon::platform::make_native_platform();
    return kestrelon::run_main(platform, kestrelon::platform::native_arguments(0, nullptr));
}
#else
// The desktop module's one entry, called by the launcher once no running instance took
// the launch.
extern "C" __attribute__((visibility("default"))) int kestrelon_desktop_main(int argc, char** argv) {
    auto platform = kestrelon::platform::make_native_platform();
    return kestrelon::run_main(platform, kestrelon::platform::native_arguments(argc, argv));
}
#endif
