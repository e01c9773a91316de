// The command's line writer and memory reserve, in process. The line writer writes each line and
// its line feed as one request: over a SOCK_SEQPACKET socket pair each request is one record, so
// the records are the requests; and through a scripted writev(2), partial writes, EINTR, EAGAIN
// and failures are played one call at a time. The reserve is kept, its new-handler installed, and
// that handler called as operator new calls it when malloc has failed.

#include <gtest/gtest.h>

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <new>
#include <string>
#include <vector>

#include "cmd/line_writer.h"
#include "cmd/memory_reserve.h"

namespace txtwalk {
namespace {

// --- One line, one write ------------------------------------------------------------------

class SeqPacketPair {
public:
  SeqPacketPair() { ok_ = socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, fds_) == 0; }
  SeqPacketPair(const SeqPacketPair &) = delete;
  SeqPacketPair &operator=(const SeqPacketPair &) = delete;
  ~SeqPacketPair() {
    if (ok_) {
      close(fds_[0]);
      close(fds_[1]);
    }
  }
  bool ok() const { return ok_; }
  int writer() const { return fds_[0]; }

  // The records that have arrived, each as sent, until none is waiting.
  std::vector<std::string> records() const {
    std::vector<std::string> out;
    std::vector<char> buffer(1 << 17);
    pollfd entry{fds_[1], POLLIN, 0};
    while (poll(&entry, 1, 0) == 1 && (entry.revents & POLLIN) != 0) {
      ssize_t n = recv(fds_[1], buffer.data(), buffer.size(), MSG_TRUNC);
      if (n < 0)
        break;
      out.emplace_back(buffer.data(), static_cast<std::size_t>(n));
    }
    return out;
  }

private:
  int fds_[2] = {-1, -1};
  bool ok_ = false;
};

TEST(LineWriter, EachLineIsOneRecordWithItsLineFeed) {
  const std::vector<std::string> lines = {"192.0.2.1", "198.51.100.0/24", "",
                                          std::string(60000, '7'), "Error: out of memory"};
  SeqPacketPair pair;
  ASSERT_TRUE(pair.ok());
  for (const std::string &line : lines)
    ASSERT_TRUE(writeLine(pair.writer(), line));
  std::vector<std::string> expected;
  for (const std::string &line : lines)
    expected.push_back(line + "\n");
  std::vector<std::string> records = pair.records();
  ASSERT_EQ(records.size(), expected.size());
  for (std::size_t i = 0; i < records.size(); ++i) {
    SCOPED_TRACE("line " + std::to_string(i));
    EXPECT_EQ(records[i].size(), expected[i].size());
    EXPECT_TRUE(records[i] == expected[i]);
  }
}

// --- A scripted writev(2) -------------------------------------------------------------------

// What one call does: take this many bytes of what it is offered (all of it when negative), or
// fail with `error`.
struct Answer {
  ssize_t take = -1;
  int error = 0;
};

// The script of the calls in progress and what each call was offered. A function pointer
// carries no state: the one script lives here.
struct Script {
  std::vector<Answer> answers;
  std::vector<std::string> offered;
  std::string written;
};
Script script;

ssize_t scriptedWrite(int, const iovec *parts, int count) {
  std::string offer;
  for (int i = 0; i < count; ++i)
    offer.append(static_cast<const char *>(parts[i].iov_base), parts[i].iov_len);
  std::size_t call = script.offered.size();
  script.offered.push_back(offer);
  Answer answer = call < script.answers.size() ? script.answers[call] : Answer{};
  if (answer.error != 0) {
    errno = answer.error;
    return -1;
  }
  std::size_t taken = answer.take < 0
                          ? offer.size()
                          : std::min(offer.size(), static_cast<std::size_t>(answer.take));
  script.written += offer.substr(0, taken);
  return static_cast<ssize_t>(taken);
}

TEST(LineWriter, PartialWritesInterruptionsAndFailures) {
  // EAGAIN waits with poll(2) on the descriptor: a socket with room, so the wait ends at once.
  SeqPacketPair pair;
  ASSERT_TRUE(pair.ok());
  const std::string line = "192.0.2.1";
  struct Case {
    const char *name;
    std::vector<Answer> answers;
    bool ok;
    std::string written;
    std::vector<std::string> offered;
  };
  const Case cases[] = {
      {"whole", {}, true, "192.0.2.1\n", {"192.0.2.1\n"}},
      {"cut inside the line", {{4}}, true, "192.0.2.1\n", {"192.0.2.1\n", "0.2.1\n"}},
      // The line's bytes are out and its line feed is not: it must still follow.
      {"cut at the line's end", {{9}}, true, "192.0.2.1\n", {"192.0.2.1\n", "\n"}},
      {"a byte at a time",
       {{1}, {1}, {1}, {1}, {1}, {1}, {1}, {1}, {1}, {1}},
       true,
       "192.0.2.1\n",
       {"192.0.2.1\n", "92.0.2.1\n", "2.0.2.1\n", ".0.2.1\n", "0.2.1\n", ".2.1\n", "2.1\n", ".1\n",
        "1\n", "\n"}},
      {"interrupted, then whole",
       {{-1, EINTR}},
       true,
       "192.0.2.1\n",
       {"192.0.2.1\n", "192.0.2.1\n"}},
      {"would block, then whole",
       {{-1, EAGAIN}, {-1, EWOULDBLOCK}},
       true,
       "192.0.2.1\n",
       {"192.0.2.1\n", "192.0.2.1\n", "192.0.2.1\n"}},
      {"cut, interrupted, then the rest",
       {{9}, {-1, EINTR}},
       true,
       "192.0.2.1\n",
       {"192.0.2.1\n", "\n", "\n"}},
      {"no room on the disk", {{-1, ENOSPC}}, false, "", {"192.0.2.1\n"}},
      {"cut, then an error", {{3}, {-1, EIO}}, false, "192", {"192.0.2.1\n", ".0.2.1\n"}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    script = Script{c.answers, {}, {}};
    EXPECT_EQ(writeLine(pair.writer(), line, scriptedWrite), c.ok);
    EXPECT_EQ(script.written, c.written);
    EXPECT_EQ(script.offered, c.offered);
  }
}

// --- The memory reserve ----------------------------------------------------------------------

// The reserve is 64 KiB: enough to throw with (the exception object is some 150 bytes; glibc's
// malloc gives back the block for it), and below glibc's mmap threshold of 128 KiB, so that it
// lies in the heap; far less than a run needs, so that a limit that leaves room for a short list
// does not take it for running out (tests/e2e runs the demo under 48 MiB of address space).
constexpr std::size_t kExpectedReserve = 65536;

TEST(MemoryReserve, KeptThenSpentByTheNewHandlerBeforeItThrows) {
  ASSERT_EQ(std::get_new_handler(), nullptr);
  ASSERT_TRUE(keepMemoryInReserve());
  EXPECT_EQ(bytesInReserve(), kExpectedReserve);
  std::new_handler handler = std::get_new_handler();
  ASSERT_NE(handler, nullptr) << "no new-handler: a failed allocation would find nothing to throw "
                                 "with";
  // As operator new calls it, after malloc has failed: the reserve is free when the exception is
  // made and caught.
  bool thrown = false;
  try {
    handler();
  } catch (const std::bad_alloc &) {
    thrown = true;
    EXPECT_EQ(bytesInReserve(), 0U) << "the reserve is still held when std::bad_alloc is thrown";
  }
  EXPECT_TRUE(thrown);
  EXPECT_EQ(bytesInReserve(), 0U);
  std::set_new_handler(nullptr);
}

} // namespace
} // namespace txtwalk
