// pixel-watch: samples a few points of the X root window every millisecond and prints each
// change of colour with its CLOCK_MONOTONIC time, to see what a window shows between
// mapping and its page's first paint (a white flash shows up as ffffff).
//
//   pixel-watch SECONDS X,Y [X,Y ...]
//   → "<ns> <x>,<y> <rrggbb>" per change, starting with the first sample of each point
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <time.h>

#include <cstdio>
#include <cstdlib>
#include <vector>

namespace {

long long now_ns() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<long long>(ts.tv_sec) * 1000000000LL + ts.tv_nsec;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: pixel-watch SECONDS X,Y [X,Y ...]\n");
        return 2;
    }
    Display* display = XOpenDisplay(nullptr);
    if (display == nullptr) {
        std::fprintf(stderr, "pixel-watch: no display\n");
        return 1;
    }
    struct Point {
        int x, y;
        long last = -1;
    };
    std::vector<Point> points;
    for (int i = 2; i < argc; ++i) {
        Point p{};
        if (std::sscanf(argv[i], "%d,%d", &p.x, &p.y) == 2) points.push_back(p);
    }
    Window root = DefaultRootWindow(display);
    long long end = now_ns() + static_cast<long long>(std::atof(argv[1]) * 1e9);
    while (now_ns() < end) {
        for (Point& p : points) {
            XImage* image = XGetImage(display, root, p.x, p.y, 1, 1, AllPlanes, ZPixmap);
            if (image == nullptr) continue;
            long pixel = static_cast<long>(XGetPixel(image, 0, 0) & 0xffffff);
            XDestroyImage(image);
            if (pixel != p.last) {
                std::printf("%lld %d,%d %06lx\n", now_ns(), p.x, p.y, pixel);
                std::fflush(stdout);
                p.last = pixel;
            }
        }
        timespec pause{0, 1000000};
        nanosleep(&pause, nullptr);
    }
    XCloseDisplay(display);
    return 0;
}
