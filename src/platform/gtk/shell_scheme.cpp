/*
 * Answers WebKit's requests on the shell's private scheme. A request first tries the document
 * attached to the view that made it, then the embedded assets, and ends in either a complete
 * response or a not-found error. set_shell_page stores the document on the view itself, so serving
 * needs no table of views. The spec given at registration is read again on each request.
 */
#include "platform/gtk/shell_scheme.h"

#include <libsoup/soup.h>

#include <optional>
#include <string>
#include <string_view>

namespace kestrelon::platform {
namespace {

constexpr const char* shell_page_key = "kestrelon-shell-page";
constexpr std::string_view shell_page_path = "/shell-page.html";

// The document set for the requesting view, when it asks for it.
std::optional<ServedAsset> view_page(WebKitURISchemeRequest* request, std::string_view path) {
    // Other paths leave here at once, so an attached document can't hide the rest of the assets.
    if (path != shell_page_path) return std::nullopt;
    WebKitWebView* view = webkit_uri_scheme_request_get_web_view(request);
    if (view == nullptr) return std::nullopt;
    const auto* document = static_cast<const std::string*>(g_object_get_data(G_OBJECT(view), shell_page_key));
    if (document == nullptr) return std::nullopt;
    // The document is copied into the asset, so replacing it on the view later does not disturb
    // this response.
    return ServedAsset{*document, "text/html; charset=utf-8"};
}

void serve(WebKitURISchemeRequest* request, gpointer data) {
    const auto& description = *static_cast<const ShellContextSpec*>(data);
    const char* path = webkit_uri_scheme_request_get_path(request);
    // A missing or empty path is looked up as the root, "/".
    std::string_view wanted = path != nullptr && *path != '\0' ? path : "/";
    std::optional<ServedAsset> asset = view_page(request, wanted);
    // The view's own page wins over an embedded asset at the same path. An unset resolve_asset is
    // skipped, since calling an empty std::function throws.
    if (!asset && description.resolve_asset) asset = description.resolve_asset(wanted);
    if (!asset) {
        GError* error = g_error_new(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "no such asset: %s", path ? path : "");
        webkit_uri_scheme_request_finish_error(request, error);
        g_error_free(error);
        return;
    }
    auto size = static_cast<gint64>(asset->bytes.size());
    // g_bytes_new copies the data, which matters because WebKit may still be reading the stream
    // after `asset` is gone. The stream keeps its own reference, so ours can be dropped straight
    // away.
    GBytes* bytes = g_bytes_new(asset->bytes.data(), asset->bytes.size());
    GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
    g_bytes_unref(bytes);
    WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(stream, size);
    g_object_unref(stream);
    webkit_uri_scheme_response_set_status(response, 200, "OK");
    webkit_uri_scheme_response_set_content_type(response, asset->content_type.c_str());
    // With headers set, WebKit ignores the separate content type, so it goes here too;
    // without it the style sheet is refused in strict mode.
    SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
    soup_message_headers_append(headers, "Content-Type", asset->content_type.c_str());
    if (!description.content_security_policy.empty()) {
        soup_message_headers_append(headers, "Content-Security-Policy", description.content_security_policy.c_str());
    }
    webkit_uri_scheme_response_set_http_headers(response, headers);  // takes the headers
    webkit_uri_scheme_request_finish_with_response(request, response);
    g_object_unref(response);
}

}  // namespace

void set_shell_page(WebKitWebView* view, const std::string& document) {
    // The view owns this copy: GLib runs the deleter when another document takes its place under
    // the key or when the view is finalised.
    g_object_set_data_full(G_OBJECT(view), shell_page_key, new std::string(document),
                           [](gpointer text) { delete static_cast<std::string*>(text); });
}

// Only the address of `description` is handed over, with no destroy notify, so `serve` sees the
// caller's own object.
void register_shell_scheme(WebKitWebContext* context, const ShellContextSpec& description) {
    webkit_web_context_register_uri_scheme(context, shell_scheme, serve, const_cast<ShellContextSpec*>(&description),
                                           nullptr);
    // A secure context like https, but not "local": local schemes may read file: addresses.
    WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
    webkit_security_manager_register_uri_scheme_as_secure(security, shell_scheme);
}

}  // namespace kestrelon::platform
