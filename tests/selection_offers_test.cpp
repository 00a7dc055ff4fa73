// The clipboard watch's reading of a compositor's selections without a compositor: the MIME
// type it asks for, the offers it destroys, and the bounded, non-blocking read of a pipe.
#include "ui/selection_offers.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <unistd.h>

#include <csignal>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace tolkar {
namespace {

TEST(ChooseTextMime, Table) {
  struct Case {
    std::vector<std::string> offered;
    std::optional<std::string> chosen;
  };
  const Case cases[] = {
      // What wl-copy offers for text, and what an X client's copy offers through XWayland.
      {{"text/plain", "text/plain;charset=utf-8", "TEXT", "STRING", "UTF8_STRING"},
       "text/plain;charset=utf-8"},
      {{"TARGETS", "UTF8_STRING", "text/plain"}, "UTF8_STRING"},
      {{"text/plain"}, "text/plain"},
      {{"text/html", "TEXT/Plain; Charset=UTF-8"}, "TEXT/Plain; Charset=UTF-8"},
      // Text the watch cannot read as UTF-8, and no text at all.
      {{"text/plain;charset=iso-8859-1", "text/plain;charset=utf-16", "STRING", "TEXT"},
       std::nullopt},
      {{"text/html", "image/png", "text/uri-list", "text/plainish"}, std::nullopt},
      {{}, std::nullopt},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ChooseTextMime(c.offered), c.chosen) << ::testing::PrintToString(c.offered);
  }
}

TEST(SelectionOffers, KeepsOnlyTheSelectionAndReadsItsText) {
  SelectionOffers offers;
  offers.Introduce(1);
  offers.AddMime(1, "image/png");
  offers.AddMime(1, "UTF8_STRING");
  SelectionOffers::Selection step = offers.SetSelection(1);
  EXPECT_TRUE(step.destroy.empty());
  EXPECT_EQ(step.read, 1u);
  EXPECT_EQ(step.mime, "UTF8_STRING");

  // The same offer named again stays; a primary selection's offer goes at once, and so does
  // a named primary offer the book does not hold (nothing to destroy twice).
  EXPECT_TRUE(offers.SetSelection(1).destroy.empty());
  offers.Introduce(2);
  offers.AddMime(2, "text/plain");
  EXPECT_EQ(offers.SetPrimarySelection(2), std::vector<SelectionOffers::Id>{2});
  EXPECT_TRUE(offers.SetPrimarySelection(2).empty());
  EXPECT_TRUE(offers.SetPrimarySelection(0).empty());
  EXPECT_EQ(offers.size(), 1u);

  // A picture replaces the text: the old offer is destroyed, nothing is read, the new is kept.
  offers.Introduce(3);
  offers.AddMime(3, "image/png");
  offers.AddMime(9, "text/plain");  // not held: ignored
  step = offers.SetSelection(3);
  EXPECT_EQ(step.destroy, std::vector<SelectionOffers::Id>{1});
  EXPECT_EQ(step.read, 0u);
  EXPECT_EQ(offers.size(), 1u);

  // An emptied clipboard lets go of the last offer; the device's end takes what is left.
  step = offers.SetSelection(0);
  EXPECT_EQ(step.destroy, std::vector<SelectionOffers::Id>{3});
  EXPECT_EQ(step.read, 0u);
  offers.Introduce(4);
  offers.Introduce(5);
  offers.SetSelection(4);
  EXPECT_EQ(offers.TakeAll(), (std::vector<SelectionOffers::Id>{4, 5}));
  EXPECT_EQ(offers.size(), 0u);
  EXPECT_TRUE(offers.SetSelection(0).destroy.empty());
}

// A pipe whose read end does not block, as the watch makes it; the write end is the source's.
struct Pipe {
  int read_end = -1;
  int write_end = -1;
  Pipe() {
    int fds[2];
    EXPECT_EQ(pipe2(fds, O_CLOEXEC), 0);
    read_end = fds[0];
    write_end = fds[1];
    fcntl(read_end, F_SETFL, fcntl(read_end, F_GETFL) | O_NONBLOCK);
  }
  ~Pipe() {
    CloseWriter();
    close(read_end);
  }
  void Write(const std::string& text) const {
    ASSERT_EQ(write(write_end, text.data(), text.size()), static_cast<ssize_t>(text.size()));
  }
  void CloseWriter() {
    if (write_end >= 0) close(write_end);
    write_end = -1;
  }
};

// Reads until the read is over, waiting for the pipe as the event loop would.
void ReadToTheEnd(SelectionRead& read, int fd) {
  for (int i = 0; i < 10000 && !read.ReadAvailable(fd); ++i) {
    pollfd p{fd, POLLIN, 0};
    poll(&p, 1, 1000);
  }
}

TEST(SelectionRead, TakesEverythingUpToTheEndOfTheData) {
  Pipe pipe;
  SelectionRead read(1024);
  pipe.Write("cat\r\ndog");
  EXPECT_FALSE(read.ReadAvailable(pipe.read_end));  // the source may write more
  EXPECT_FALSE(read.over());
  pipe.Write("\n");
  pipe.CloseWriter();
  EXPECT_TRUE(read.ReadAvailable(pipe.read_end));
  EXPECT_EQ(read.Result().utf8, "cat\r\ndog\n");
  EXPECT_FALSE(read.Result().cut);
}

TEST(SelectionRead, ASourceThatDoesNotWriteCostsNoWait) {
  // Nothing written, the writer's end open: the read returns at once, and giving up yields no
  // text. A first line that did end before the source stopped is kept.
  {
    Pipe pipe;
    SelectionRead read(1024);
    EXPECT_FALSE(read.ReadAvailable(pipe.read_end));
    read.GiveUp();
    EXPECT_TRUE(read.over());
    EXPECT_EQ(read.Result().utf8, "");
  }
  {
    Pipe pipe;
    SelectionRead read(1024);
    pipe.Write("word");
    EXPECT_FALSE(read.ReadAvailable(pipe.read_end));
    read.GiveUp();
    EXPECT_EQ(read.Result().utf8, "");
  }
  {
    Pipe pipe;
    SelectionRead read(1024);
    pipe.Write("word\nmore");
    EXPECT_FALSE(read.ReadAvailable(pipe.read_end));
    read.GiveUp();
    EXPECT_EQ(read.Result().utf8, "word\nmore");
    EXPECT_FALSE(read.Result().cut);
  }
}

TEST(SelectionRead, StopsAtItsBound) {
  // The source writes far more than the bound and is still writing when the read stops; it
  // then meets a closed pipe (EPIPE, not a signal: ignored here as sources do).
  std::signal(SIGPIPE, SIG_IGN);
  struct Case {
    std::string first_line;
    bool cut;
  };
  for (const Case& c : {Case{"word\n", false}, Case{"", true}}) {
    Pipe pipe;
    const size_t bound = 100 * 1024;
    std::thread source([&pipe, &c] {
      std::string data = c.first_line + std::string(1024 * 1024, 'x');
      size_t done = 0;
      while (done < data.size()) {
        const ssize_t n = write(pipe.write_end, data.data() + done, data.size() - done);
        if (n <= 0) break;
        done += static_cast<size_t>(n);
      }
    });
    SelectionRead read(bound);
    ReadToTheEnd(read, pipe.read_end);
    EXPECT_TRUE(read.over());
    const SelectionText text = read.Result();
    EXPECT_EQ(text.utf8.size(), bound);
    EXPECT_EQ(text.utf8.substr(0, c.first_line.size()), c.first_line);
    EXPECT_EQ(text.cut, c.cut) << c.first_line;
    // The reader lets go of its end, as the watch does: the source's write fails and it ends.
    close(pipe.read_end);
    pipe.read_end = open("/dev/null", O_RDONLY | O_CLOEXEC);
    source.join();
  }
}

}  // namespace
}  // namespace tolkar
