// PLACEHOLDER: replaced by the real implementation; keeps the tree linking meanwhile.
#include "support/url.h"
namespace kestrelon {
std::string Origin::serialize() const { return "null"; }
bool operator==(const Origin&, const Origin&) { return false; }
Result<Url> Url::parse(std::string_view, const Url*) { return fail("not built yet"); }
std::string Url::scheme() const { return {}; }
std::string Url::username() const { return {}; }
std::string Url::password() const { return {}; }
std::string Url::host() const { return {}; }
std::string Url::path() const { return {}; }
std::optional<std::string> Url::query() const { return {}; }
std::optional<std::string> Url::fragment() const { return {}; }
Origin Url::origin() const { return {}; }
void Url::set_fragment(std::optional<std::string_view>) {}
}  // namespace kestrelon
