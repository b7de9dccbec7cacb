// Children start with nothing of ours open but their standard descriptors.
#include "core/base/process.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <map>
#include <sstream>

#include "core/base/unique_fd.h"

namespace velmora {
namespace {

// The descriptors of the child `ls -l /proc/self/fd` lists, with what each
// refers to.
std::map<int, std::string> descriptors_of_a_child() {
  SpawnRequest request{"/bin/ls", {"-l", "/proc/self/fd"}};
  request.out = Stdio::Pipe;
  SpawnResult spawned = spawn_child(request);
  if (!spawned.child) return {};
  std::string listing, ignored;
  read_both(spawned.child->out.get(), -1, listing, ignored);
  wait_child(spawned.child->pid);
  std::map<int, std::string> fds;
  std::istringstream lines(listing);
  for (std::string line; std::getline(lines, line);) {
    const std::size_t arrow = line.find(" -> ");
    if (arrow == std::string::npos) continue;
    const std::size_t name = line.rfind(' ', arrow - 1) + 1;
    fds[std::stoi(line.substr(name, arrow - name))] = line.substr(arrow + 4);
  }
  return fds;
}

TEST(Process, ChildrenInheritOnlyTheStandardDescriptors) {
  // A connected socket and a pipe, neither of them close-on-exec, as a
  // library might leave them.
  UniqueFd listener(::socket(AF_INET, SOCK_STREAM, 0));
  ASSERT_TRUE(listener);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(::bind(listener.get(), reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  ASSERT_EQ(::listen(listener.get(), 1), 0);
  socklen_t length = sizeof address;
  ASSERT_EQ(::getsockname(listener.get(), reinterpret_cast<sockaddr*>(&address), &length), 0);
  UniqueFd connected(::socket(AF_INET, SOCK_STREAM, 0));
  ASSERT_EQ(::connect(connected.get(), reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  int pipe_fds[2];
  ASSERT_EQ(::pipe(pipe_fds), 0);
  UniqueFd pipe_read(pipe_fds[0]), pipe_write(pipe_fds[1]);

  std::map<int, std::string> fds = descriptors_of_a_child();
  ASSERT_EQ(fds.count(0) + fds.count(1) + fds.count(2), 3u) << ::testing::PrintToString(fds);
  fds.erase(0);
  fds.erase(1);
  fds.erase(2);
  // Beyond those, only the directory `ls` opened to list itself.
  ASSERT_EQ(fds.size(), 1u) << ::testing::PrintToString(fds);
  EXPECT_EQ(fds.begin()->second.substr(0, 6), "/proc/");
  EXPECT_EQ(fds.begin()->second.substr(fds.begin()->second.size() - 3), "/fd");
}

}  // namespace
}  // namespace velmora
