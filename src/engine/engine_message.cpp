#include "engine/engine_message.h"

#include "support/json_scan.h"

namespace kestrelon {

bool is_engine_message(std::string_view line) {
    // Most chatter is not a JSON object at all. A byte that is not UTF-8 makes a line
    // chatter too: stopping the reader there would close the channel for good and leave
    // the shell unable to quit. The scan refuses such bytes, and a NUL byte, which the
    // JSON library would take for the end of the text.
    std::size_t first = line.find_first_not_of(" \t\r\n");
    if (first == std::string_view::npos || line[first] != '{') return false;
    return json_object_member_is(line, "protocol", engine_protocol);
}

}  // namespace kestrelon
