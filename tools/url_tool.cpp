// url-inspect: reads JSON lines (a string, or {"input":…,"base":…}) and writes, per line,
// what the URL parser made of it in the shape of a browser's URL getters.
#include <iostream>
#include <string>

#include "support/json.h"
#include "support/url.h"

namespace {

using kestrelon::Json;
using kestrelon::Url;

Json describe(const Url& url) {
    // Stays empty when the URL carries no port, and that also decides below whether host gets a
    // suffix: port 8080 on example.com gives "example.com:8080", no port gives "example.com".
    const std::string port = url.port() ? std::to_string(*url.port()) : std::string();
    const auto query = url.query();
    const auto fragment = url.fragment();
    Json out = Json::object();
    out["ok"] = true;
    out["href"] = url.href();
    out["origin"] = url.origin().serialize();
    out["protocol"] = url.scheme() + ":";
    out["username"] = url.username();
    out["password"] = url.password();
    out["hostname"] = url.host();
    out["host"] = port.empty() ? url.host() : url.host() + ":" + port;
    out["port"] = port;
    out["pathname"] = url.path();
    // An absent query and an empty one both come out as "", as in a browser, so "?" never appears
    // alone. The hash below follows the same rule.
    out["search"] = query && !query->empty() ? "?" + *query : std::string();
    out["hash"] = fragment && !fragment->empty() ? "#" + *fragment : std::string();
    return out;
}

Json inspect(const Json& request) {
    // Points into request rather than copying, so request has to outlive its use here.
    const std::string* input = request.is_string() ? request.get_ptr<const std::string*>()
                                                   : kestrelon::json_string_member(request, "input");
    if (input == nullptr) return Json{{"ok", false}, {"error", "request is neither a string nor has an input"}};
    Json out;
    std::optional<Url> base;
    if (const std::string* base_text = kestrelon::json_string_member(request, "base")) {
        auto parsed_base = Url::parse(*base_text);
        if (!parsed_base) {
            // A bad base fills out, and the null check below then skips parsing the input, so the
            // base's error is the one reported.
            out = Json{{"ok", false}, {"error", "base: " + parsed_base.error().text}};
        } else {
            base = std::move(*parsed_base);
        }
    }
    if (out.is_null()) {
        auto url = Url::parse(*input, base ? &*base : nullptr);
        out = url ? describe(*url) : Json{{"ok", false}, {"error", url.error().text}};
    }
    // Added after either outcome, so failed results also name their input.
    out["input"] = *input;
    return out;
}

}  // namespace

int main() {
    std::ios::sync_with_stdio(false);
    std::string line;
    // Each line read yields exactly one line written, even when it is not valid JSON, so callers
    // can pair them by position.
    while (std::getline(std::cin, line)) {
        auto request = kestrelon::parse_json(line);
        Json out = request ? inspect(*request) : Json{{"ok", false}, {"error", request.error().text}};
        std::cout << kestrelon::write_json(out) << '\n';
    }
    std::cout.flush();
    // Rejected URLs do not change the exit status; they show only as "ok": false in the output.
    return 0;
}
