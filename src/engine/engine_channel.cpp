// PLACEHOLDER: replaced by the real implementation; keeps the tree linking meanwhile.
#include "engine/engine_channel.h"
namespace kestrelon {
void engine_output_reader(std::unique_ptr<platform::PipeReader>, MessageSender) {}
Result<Url> await_ready(MessageReceiver&, std::chrono::milliseconds) { return fail("not built yet"); }
Result<> engine_request(EngineChannel&, std::string_view, std::optional<std::string_view>, std::chrono::seconds) { return fail("not built yet"); }
}  // namespace kestrelon
