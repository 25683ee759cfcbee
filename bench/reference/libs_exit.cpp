// libs-exit: linked with the libraries the shell's executable links (GTK, WebKit, curl,
// gcrypt, brotli, ICU) and returns at once. Beside `bare-webview --exit` it shows what the
// shell's extra libraries cost every launch, a second one included.
#include <brotli/decode.h>
#include <curl/curl.h>
#include <gcrypt.h>
#include <gtk/gtk.h>
#include <unicode/uversion.h>
#include <webkit2/webkit2.h>

int main() {
    // One symbol from each library, so that none is dropped by --as-needed.
    UVersionInfo icu{};
    u_getVersion(icu);
    bool linked = gtk_get_major_version() > 0 && webkit_get_major_version() > 0 && curl_version() != nullptr &&
                  gcry_check_version(nullptr) != nullptr && BrotliDecoderVersion() != 0 && icu[0] > 0;
    return linked ? 0 : 1;
}
