/*
 * Starts a `dbus-daemon` child with a generated session config. The config makes the daemon listen
 * on a unix socket in the given folder and lets any peer own names and eavesdrop. The constructor
 * reads the address the daemon prints as its first output line. The destructor stops the child and
 * reaps it.
 */
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>

#include <gtest/gtest.h>

#include "common/file_io.h"

extern char** environ;

namespace mirval::platform::gtk {

// A bus daemon of its own for one test process, on a socket in a temporary folder.
class PrivateBus {
 public:
  explicit PrivateBus(const std::string& dir) {
    const std::string config = dir + "/bus.conf";
    EXPECT_TRUE(write_file(config, "<busconfig><type>session</type><listen>unix:dir=" + dir +
                                       "</listen><policy context=\"default\">"
                                       "<allow send_destination=\"*\" eavesdrop=\"true\"/>"
                                       "<allow eavesdrop=\"true\"/><allow own=\"*\"/>"
                                       "</policy></busconfig>"));
    int out[2];
    EXPECT_EQ(::pipe(out), 0);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The daemon's standard output becomes the pipe's write end, so `--print-address=1` writes the
    // address into the pipe.
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_addclose(&actions, out[0]);
    // Its complaints about limits a test process may not raise are of no interest here.
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    const std::string config_arg = "--config-file=" + config;
    char* argv[] = {const_cast<char*>("dbus-daemon"), const_cast<char*>(config_arg.c_str()),
                    const_cast<char*>("--nofork"), const_cast<char*>("--print-address=1"), nullptr};
    EXPECT_EQ(::posix_spawnp(&m_pid, "dbus-daemon", &actions, nullptr, argv, environ), 0);
    posix_spawn_file_actions_destroy(&actions);
    ::close(out[1]);
    // The parent has closed its write end, so `read` returns 0 at end of input if the daemon never
    // writes. In that case the address stays empty.
    char c = 0;
    while (::read(out[0], &c, 1) == 1 && c != '\n') m_address += c;
    ::close(out[0]);
  }
  ~PrivateBus() {
    // Only a positive id is signalled, so `kill` never gets 0 or -1, which would reach the process
    // group or every process.
    if (m_pid <= 0) return;
    ::kill(m_pid, SIGTERM);
    ::waitpid(m_pid, nullptr, 0);
  }
  const std::string& address() const { return m_address; }

 private:
  pid_t m_pid = -1;
  std::string m_address;
};

}  // namespace mirval::platform::gtk
