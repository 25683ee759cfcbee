#include "app/updater_flag.h"

#include "support/json.h"

namespace kestrelon {

Result<bool> read_updater_flag(std::string_view profile) {
    auto document = parse_json(profile);
    if (!document) return fail(document.error());
    if (!document->is_object()) return fail("invalid type: expected a JSON object for the desktop profile");
    const Json* updater = json_member(*document, "updater");
    if (updater == nullptr) return fail("missing field `updater`");
    if (!updater->is_boolean()) return fail("invalid type: expected a boolean for `updater`");
    return updater->get<bool>();
}

}  // namespace kestrelon
