#pragma once

#include <string_view>

namespace txtwalk {

// Writes `line` and a line feed to `fd` as one write request, continuing after a partial write,
// repeating an interrupted one and waiting with poll(2) while the descriptor would block. Any
// other failure is ignored, except that a reader gone away (EPIPE) ends the process by SIGPIPE.
void writeLine(int fd, std::string_view line);

// Restores SIGPIPE to its default action and unblocks it, whatever the process inherited.
void restoreDefaultSigpipe();

// Opens standard input, output and error on /dev/null when any of them is closed.
void openClosedStandardDescriptors();

} // namespace txtwalk
