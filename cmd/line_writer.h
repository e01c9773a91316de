#pragma once

#include <sys/types.h>
#include <sys/uio.h>

#include <string_view>

namespace txtwalk {

// Writes `line` and a line feed to `fd` as one write request (writev(2)), allocating nothing,
// continuing after a partial write, repeating an interrupted one and waiting with poll(2) while the
// descriptor would block. A reader gone away (EPIPE) ends the process by SIGPIPE. Returns false
// when the write failed for any other reason (a full disk, EIO, EBADF): the line may have been
// written in part, and the caller writes nothing more.
[[nodiscard]] bool writeLine(int fd, std::string_view line);

// The same through `writeParts` in place of writev(2): tests script the system's answers.
using WriteParts = ssize_t (*)(int fd, const iovec *parts, int count);
[[nodiscard]] bool writeLine(int fd, std::string_view line, WriteParts writeParts);

// Restores SIGPIPE to its default action and unblocks it, whatever the process inherited.
void restoreDefaultSigpipe();

// Opens standard input, output and error on /dev/null when any of them is closed.
void openClosedStandardDescriptors();

} // namespace txtwalk
