#include "app/entry.h"
#include "platform/native.h"

int main(int argc, char** argv) {
    auto platform = kestrelon::platform::make_native_platform();
    return kestrelon::run_main(platform, kestrelon::platform::native_arguments(argc, argv));
}
