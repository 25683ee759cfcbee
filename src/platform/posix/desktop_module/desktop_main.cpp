// The desktop module's one entry, called by the launcher once no running instance took
// the launch.

#include "app/entry.h"
#include "platform/native.h"

extern "C" __attribute__((visibility("default"))) int kestrelon_desktop_main(int argc, char** argv) {
    auto platform = kestrelon::platform::make_native_platform();
    return kestrelon::run_main(platform, kestrelon::platform::native_arguments(argc, argv));
}
