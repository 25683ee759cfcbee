// gtk-exit: linked with GTK 3 only and returns at once. Beside `bare-webview --exit` it
// splits a second launch's floor into what GTK costs and what WebKit adds.
#include <gtk/gtk.h>

int main() { return gtk_get_major_version() > 0 ? 0 : 1; }
