// Writes the DACL of its own standard input as SDDL (for example "D:P(A;;GA;;;S-1-5-21-…)")
// on its standard output, or "error N" when it cannot be read. For the test that checks
// who may open the engine's input pipe.
#include <windows.h>
#include <aclapi.h>
#include <sddl.h>

#include <cstdio>

int wmain() {
    PACL dacl = nullptr;
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    DWORD code = GetSecurityInfo(GetStdHandle(STD_INPUT_HANDLE), SE_KERNEL_OBJECT, DACL_SECURITY_INFORMATION, nullptr,
                                 nullptr, &dacl, nullptr, &descriptor);
    if (code != ERROR_SUCCESS) {
        std::printf("error %lu\n", code);
        return 1;
    }
    LPSTR text = nullptr;
    if (!ConvertSecurityDescriptorToStringSecurityDescriptorA(descriptor, SDDL_REVISION_1, DACL_SECURITY_INFORMATION,
                                                              &text, nullptr)) {
        std::printf("error %lu\n", GetLastError());
        return 1;
    }
    std::printf("%s\n", text);
    LocalFree(text);
    LocalFree(descriptor);
    return 0;
}
