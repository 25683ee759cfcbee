// The executable's entry. A GUI program: the arguments come from the UTF-16 command
// line, not from argv.

#include "app/entry.h"
#include "platform/native.h"

int wmain(int, wchar_t**) {
    auto platform = kestrelon::platform::make_native_platform();
    return kestrelon::run_main(platform, kestrelon::platform::native_arguments(0, nullptr));
}
