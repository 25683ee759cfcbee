// bare-webview: the least a WebKitGTK program can do to show a page, as the floor the
// shell is measured against. One undecorated 1150×790 window on the given address; when
// the main frame has finished loading it prints "loaded <CLOCK_MONOTONIC ns>" and stays
// up until SIGTERM or SIGINT, so its memory can be sampled.
//
//   bare-webview URL [--hidden]    --hidden: the window exists but is never shown
//   bare-webview URL --fast-exit   end with _exit(0) on SIGTERM, skipping every teardown:
//                                  what is left is the kernel's share of an exit
//   bare-webview --exit            link everything, then return at once (the floor for a
//                                  second launch of a program built on these libraries)
#include <glib-unix.h>
#include <gtk/gtk.h>
#include <time.h>
#include <unistd.h>
#include <webkit2/webkit2.h>

#include <cstdio>
#include <cstring>

namespace {

long long now_ns() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<long long>(ts.tv_sec) * 1000000000LL + ts.tv_nsec;
}

void on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer) {
    if (event == WEBKIT_LOAD_FINISHED) {
        std::printf("loaded %lld\n", now_ns());
        std::fflush(stdout);
    }
}

bool fast_exit = false;

gboolean on_quit_signal(gpointer) {
    if (fast_exit) _exit(0);
    gtk_main_quit();
    return G_SOURCE_REMOVE;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc > 1 && std::strcmp(argv[1], "--exit") == 0) {
        // Touch one symbol from each library so none is dropped by --as-needed.
        return gtk_get_major_version() > 0 && webkit_get_major_version() > 0 ? 0 : 1;
    }
    if (argc < 2) {
        std::fprintf(stderr, "usage: bare-webview URL [--hidden] | --exit\n");
        return 2;
    }
    bool hidden = argc > 2 && std::strcmp(argv[2], "--hidden") == 0;
    fast_exit = argc > 2 && std::strcmp(argv[2], "--fast-exit") == 0;
    gtk_init(&argc, &argv);

    GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_title(GTK_WINDOW(window), "bare-webview");
    gtk_window_set_decorated(GTK_WINDOW(window), FALSE);
    gtk_window_set_default_size(GTK_WINDOW(window), 1150, 790);
    GtkWidget* view = webkit_web_view_new();
    gtk_container_add(GTK_CONTAINER(window), view);
    g_signal_connect(view, "load-changed", G_CALLBACK(on_load_changed), nullptr);
    g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);

    g_unix_signal_add(SIGTERM, on_quit_signal, nullptr);
    g_unix_signal_add(SIGINT, on_quit_signal, nullptr);

    gtk_widget_show(view);
    if (!hidden) gtk_widget_show(window);
    webkit_web_view_load_uri(WEBKIT_WEB_VIEW(view), argv[1]);
    gtk_main();
    return 0;
}
