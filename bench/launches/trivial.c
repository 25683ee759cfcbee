/* The Windows floor: a GUI program that does nothing but return 0, linked as the shell is
 * (static, no console), so the time Wine takes to start and end a process is all it costs. */
#include <windows.h>

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE previous, PWSTR command_line, int show) {
    (void)instance;
    (void)previous;
    (void)command_line;
    (void)show;
    return 0;
}
