// Clipboard copies through a stand-in copy program (a shell script): what it
// receives and when a copy counts as done. The real xclip needs a display
// and is exercised by the system tests.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>

#include <chrono>
#include <mutex>
#include <vector>

#include "core/desktop/clipboard.h"
#include "core/desktop/url_opener.h"
#include "temp_dir.h"

namespace velmora {
namespace {

using testing::TempDir;

// The tray ignores SIGPIPE; so does this test while it runs.
class IgnoreSigpipe {
 public:
  IgnoreSigpipe() { old_ = signal(SIGPIPE, SIG_IGN); }
  ~IgnoreSigpipe() { signal(SIGPIPE, old_); }

 private:
  void (*old_)(int);
};

// Records each run's arguments and standard input as args.N and in.N.
std::string recording_program(const TempDir& dir, const std::string& tail = "exit 0\n") {
  dir.write("xclip",
            "#!/bin/sh\n"
            "d=$(dirname \"$0\")\n"
            "n=$(($(cat \"$d/count\" 2>/dev/null || echo 0) + 1)); echo $n > \"$d/count\"\n"
            "for a in \"$@\"; do printf '[%s]' \"$a\"; done > \"$d/args.$n\"\n"
            "cat > \"$d/in.$n\"\n" +
                tail);
  chmod(dir.file("xclip").c_str(), 0755);
  return dir.file("xclip");
}

TEST(DesktopClipboard, FillsClipboardThenPrimaryThroughStandardInput) {
  IgnoreSigpipe sigpipe;
  for (const std::string& text : {std::string("a1b2c3d4e5f60718"), std::string("tab\there\nline"),
                                  std::string(""), std::string(200000, 'x')}) {
    TempDir dir;
    ASSERT_TRUE(copy_to_clipboard_with(recording_program(dir), text));
    EXPECT_EQ(dir.read("count"), "2\n");
    EXPECT_EQ(dir.read("args.1"), "[-selection][clipboard]");
    EXPECT_EQ(dir.read("args.2"), "");  // PRIMARY: no arguments at all
    EXPECT_EQ(dir.read("in.1"), text);
    EXPECT_EQ(dir.read("in.2"), text);
  }
}

TEST(DesktopClipboard, FailuresAreReported) {
  IgnoreSigpipe sigpipe;
  TempDir dir;
  EXPECT_FALSE(copy_to_clipboard_with(dir.file("missing"), "x"));

  const std::string failing = recording_program(dir, "exit 1\n");
  EXPECT_FALSE(copy_to_clipboard_with(failing, "x"));

  // The clipboard copy failing fails the copy, whatever PRIMARY does.
  TempDir second;
  const std::string clipboard_fails = recording_program(second, "[ $# -ne 0 ] && exit 1\nexit 0\n");
  EXPECT_FALSE(copy_to_clipboard_with(clipboard_fails, "x"));

  // A program that takes none of the text and still exits 0.
  TempDir third;
  third.write("xclip", "#!/bin/sh\nexec 0<&-\nexit 0\n");
  chmod(third.file("xclip").c_str(), 0755);
  EXPECT_FALSE(copy_to_clipboard_with(third.file("xclip"), std::string(4 << 20, 'x')));
}

// A session without a primary selection (wl-copy --primary on a fresh Plasma
// Wayland session): the copy Ctrl+V pastes worked, so the copy did; after
// two copies in a row without it the primary selection is not asked for again.
TEST(DesktopClipboard, APrimarySelectionThatFailsIsNoFailedCopyAndIsNotRetried) {
  IgnoreSigpipe sigpipe;
  TempDir dir;
  const CopyProgram program{
      recording_program(dir,
                        "[ \"$1\" = --primary ] && { echo 'no primary' >&2; exit 1; }\nexit 0\n"),
      {},
      {"--primary"}};
  std::atomic<int> primary_failures{0};
  EXPECT_TRUE(copy_to_clipboard_with(program, "a1b2c3d4e5f60718", primary_failures));
  // A single failure may be passing: the primary copy is tried once more.
  EXPECT_EQ(dir.read("count"), "3\n");
  EXPECT_EQ(dir.read("args.3"), "[--primary]");
  EXPECT_TRUE(copy_to_clipboard_with(program, "10.147.17.5", primary_failures));
  EXPECT_TRUE(copy_to_clipboard_with(program, "fd00::5", primary_failures));
  EXPECT_EQ(dir.read("count"), "5\n");  // from then on, the clipboard only
  EXPECT_EQ(dir.read("args.5"), "");
  EXPECT_EQ(dir.read("in.5"), "fd00::5");

  // A primary copy that failed once and then worked at once goes on being
  // made.
  TempDir flaky;
  flaky.write("fail-once", "");
  const CopyProgram passing{
      recording_program(flaky,
                        "[ \"$1\" = --primary ] && [ -e \"$d/fail-once\" ] && "
                        "{ rm \"$d/fail-once\"; exit 1; }\nexit 0\n"),
      {},
      {"--primary"}};
  std::atomic<int> failures{0};
  for (int i = 0; i < 4; ++i) EXPECT_TRUE(copy_to_clipboard_with(passing, "x", failures));
  EXPECT_EQ(failures.load(), 0);
  EXPECT_EQ(flaky.read("count"), "9\n");
}

// A session that drops a PRIMARY copy the program reported made (GNOME on
// Wayland now and then): read back, it is made once more; a session whose
// copies the program makes is never given up on for it, and one that keeps
// its copy is read back once.
TEST(DesktopClipboard, APrimaryCopyTheSessionDroppedIsMadeAgain) {
  IgnoreSigpipe sigpipe;
  struct Case {
    const char* what;
    const char* reader;  // prints what PRIMARY holds: the last copy, unless it dropped it
    int runs;            // of the copy program: CLIPBOARD, then PRIMARY
  } cases[] = {
      {"kept", "cat \"$d/in.$(cat \"$d/count\")\"\n", 2},
      {"dropped once",
       "[ -e \"$d/drop\" ] && { rm \"$d/drop\"; exit 0; }\ncat \"$d/in.$(cat \"$d/count\")\"\n", 3},
      {"dropped always", "exit 0\n", 3},
      {"reader fails", "exit 1\n", 3},
      {"reader hangs", "exec sleep 30\n", 3},
  };
  for (const Case& c : cases) {
    TempDir dir;
    dir.write("drop", "");
    dir.write("reader", std::string("#!/bin/sh\nd=$(dirname \"$0\")\n") + c.reader);
    chmod(dir.file("reader").c_str(), 0755);
    const CopyProgram program{recording_program(dir), {}, {"--primary"}, dir.file("reader"), {}};
    std::atomic<int> failures{0};
    EXPECT_TRUE(
        copy_to_clipboard_with(program, "10.147.20.37", failures, std::chrono::milliseconds(500)))
        << c.what;
    EXPECT_EQ(dir.read("count"), std::to_string(c.runs) + "\n") << c.what;
    EXPECT_EQ(dir.read("in." + std::to_string(c.runs)), "10.147.20.37") << c.what;
    EXPECT_EQ(failures.load(), 0) << c.what;
  }
}

TEST(DesktopClipboard, WlCopyOnlyOnAWaylandSessionThatHasIt) {
  struct Case {
    const char* wayland_display;
    bool installed;
    const char* program;
  } cases[] = {
      {"wayland-1", true, kWaylandCopyProgram},
      {"wayland-1", false, kCopyProgram},
      {"", true, kCopyProgram},
      {nullptr, true, kCopyProgram},
      {nullptr, false, kCopyProgram},
  };
  for (const Case& c : cases) {
    const CopyProgram chosen = choose_copy_program(c.wayland_display, c.installed);
    EXPECT_EQ(chosen.path, c.program) << (c.wayland_display ? c.wayland_display : "(unset)");
  }
  const CopyProgram wayland = choose_copy_program("wayland-0", true);
  EXPECT_TRUE(wayland.clipboard_args.empty());
  EXPECT_EQ(wayland.primary_args, std::vector<std::string>{"--primary"});
  // Read back where the session may drop a PRIMARY copy; xclip's is kept.
  EXPECT_EQ(wayland.primary_reader, kWaylandPasteProgram);
  EXPECT_EQ(wayland.primary_reader_args, (std::vector<std::string>{"--primary", "--no-newline"}));
  EXPECT_TRUE(choose_copy_program(nullptr, true).primary_reader.empty());

  // Both selections, the text on standard input each time.
  IgnoreSigpipe sigpipe;
  TempDir dir;
  ASSERT_TRUE(copy_to_clipboard_with(CopyProgram{recording_program(dir), {}, {"--primary"}},
                                     "vlm_0\tline"));
  EXPECT_EQ(dir.read("args.1"), "");
  EXPECT_EQ(dir.read("args.2"), "[--primary]");
  EXPECT_EQ(dir.read("in.2"), "vlm_0\tline");
}

// A copy program that hangs (it takes the text, or none of it, and never
// ends) is ended at the limit and the copy fails; a copy in the background
// returns at once and reports after the limit, and the next copy runs.
TEST(DesktopClipboard, AHangingCopyProgramIsEndedAtTheLimit) {
  IgnoreSigpipe sigpipe;
  using std::chrono::milliseconds;
  using std::chrono::steady_clock;
  const milliseconds limit(400);
  for (const std::string& body :
       {std::string("cat >/dev/null; echo $$ > \"$(dirname \"$0\")/pid\"; "
                    "exec sleep 30\n"),
        std::string("echo $$ > \"$(dirname \"$0\")/pid\"; exec sleep 30\n")}) {
    TempDir dir;
    dir.write("xclip", "#!/bin/sh\n" + body);
    chmod(dir.file("xclip").c_str(), 0755);
    const auto start = steady_clock::now();
    // A big text: the program that reads nothing fills the pipe.
    EXPECT_FALSE(copy_to_clipboard_with(CopyProgram{dir.file("xclip"), {}, {}},
                                        std::string(1 << 20, 'x'), limit));
    const auto took = steady_clock::now() - start;
    EXPECT_GE(took, limit);
    EXPECT_LT(took, limit + milliseconds(2000));
    // Ended and collected: no process is left.
    const pid_t pid = std::stoi(dir.read("pid"));
    EXPECT_NE(::kill(pid, 0), 0);
  }

  TempDir hang_dir;
  hang_dir.write("xclip", "#!/bin/sh\nexec sleep 30\n");
  chmod(hang_dir.file("xclip").c_str(), 0755);
  const std::string hanging = hang_dir.file("xclip");
  TempDir dir;
  const std::string working = recording_program(dir);
  std::mutex mutex;
  std::vector<bool> outcomes;
  auto record = [&](bool copied) {
    std::lock_guard lock(mutex);
    outcomes.push_back(copied);
  };
  const auto start = steady_clock::now();
  copy_in_background(
      [&] {
        return copy_to_clipboard_with(CopyProgram{hanging, {}, {}}, "x", limit);
      },
      record);
  copy_in_background([&] { return copy_to_clipboard_with(working, "y"); }, record);
  EXPECT_LT(steady_clock::now() - start, milliseconds(100));  // the caller never waits
  wait_for_copies();
  EXPECT_GE(steady_clock::now() - start, limit);
  EXPECT_EQ(outcomes, (std::vector<bool>{false, true}));
  EXPECT_EQ(dir.read("in.1"), "y");
}

TEST(DesktopUrl, OnlyWebSchemesAreOpened) {
  struct Case {
    const char* url;
    bool web;
  } cases[] = {
      {"https://login.example/sso?x=1", true},
      {"http://login.example", true},
      {"HTTPS://login.example", true},
      {"HtTp://login.example", true},
      {"file:///etc/passwd", false},
      {"javascript:alert(1)", false},
      {"velmora-custom://x", false},
      {"httpx://login.example", false},
      {" https://login.example", false},
      {"//login.example", false},
      {"https", false},
      {"", false},
  };
  for (const Case& c : cases) EXPECT_EQ(is_web_url(c.url), c.web) << c.url;
  EXPECT_FALSE(open_login_url("file:///etc/passwd"));
  EXPECT_FALSE(open_login_url(""));
}

}  // namespace
}  // namespace velmora
