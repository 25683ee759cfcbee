#include "platform/gtk/shell_scheme.h"

#include <libsoup/soup.h>

#include <string>

namespace kestrelon::platform {
namespace {

void serve(WebKitURISchemeRequest* request, gpointer data) {
    const auto& spec = *static_cast<const ShellContextSpec*>(data);
    const char* path = webkit_uri_scheme_request_get_path(request);
    std::optional<ServedAsset> asset;
    if (spec.resolve_asset) asset = spec.resolve_asset(path != nullptr && *path != '\0' ? path : "/");
    if (!asset) {
        GError* error = g_error_new(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "no such asset: %s", path ? path : "");
        webkit_uri_scheme_request_finish_error(request, error);
        g_error_free(error);
        return;
    }
    auto size = static_cast<gint64>(asset->bytes.size());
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
    if (!spec.content_security_policy.empty()) {
        soup_message_headers_append(headers, "Content-Security-Policy", spec.content_security_policy.c_str());
    }
    webkit_uri_scheme_response_set_http_headers(response, headers);  // takes the headers
    webkit_uri_scheme_request_finish_with_response(request, response);
    g_object_unref(response);
}

}  // namespace

void register_shell_scheme(WebKitWebContext* context, const ShellContextSpec& spec) {
    webkit_web_context_register_uri_scheme(context, shell_scheme, serve, const_cast<ShellContextSpec*>(&spec),
                                           nullptr);
    // A secure context like https, but not "local": local schemes may read file: addresses.
    WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
    webkit_security_manager_register_uri_scheme_as_secure(security, shell_scheme);
}

}  // namespace kestrelon::platform
