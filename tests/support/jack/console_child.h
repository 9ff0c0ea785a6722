// A console program (modhost live, an LV2 host) as a child process: its standard input a pipe the
// test writes lines to, its standard output and error kept in files the test reads while it runs.
#ifndef TESTS_SUPPORT_JACK_CONSOLE_CHILD_H
#define TESTS_SUPPORT_JACK_CONSOLE_CHILD_H

#include <sys/types.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

namespace jack_test {

class ConsoleChild {
  public:
    ConsoleChild() = default;
    ConsoleChild(const ConsoleChild&) = delete;
    ConsoleChild& operator=(const ConsoleChild&) = delete;
    // Kills a child still running.
    ~ConsoleChild();

    // Before start(): standard input a terminal (a pseudo-terminal the test writes to) instead
    // of a pipe.
    void onTerminal() { terminal_ = true; }
    // Before start(): standard output a pseudo-terminal too, copied into the file as it comes,
    // for a program that would hold back what it prints to a file until it ends.
    void outputOnTerminal() { outputTerminal_ = true; }
    // Runs `program` with `arguments`; `environment` entries ("NAME=VALUE") are added to ours.
    bool start(const std::string& program, const std::vector<std::string>& arguments,
               const std::vector<std::string>& environment = {});
    // Waits (a patient bound, never a measure) until standard output holds `text`; false
    // when the child ends first or the bound passes.
    bool waitForOutput(const std::string& text);
    void sendLine(const std::string& line) { sendText(line + "\n"); }
    // The bytes as they stand, all of them, however long the child takes to read them.
    void sendText(const std::string& text);
    // Sends `signal` to the child.
    void signal(int signal);
    void closeInput();
    // The exit code once the child has ended, 128 + signal for a signal; -1 when it outlived
    // the bound (it is killed then).
    int wait();
    std::string out() const;
    std::string err() const;
    pid_t pid() const { return pid_; }

  private:
    // The child's end of its standard output: the file, or a pseudo-terminal copied into it.
    int openOutput();
    void copyOutput();

    pid_t pid_ = -1;
    int exitCode_ = -1;
    int input_ = -1;
    bool terminal_ = false;
    bool outputTerminal_ = false;
    int outputMaster_ = -1;
    std::atomic<bool> stopCopying_{false};
    std::thread copier_;
    std::string outPath_;
    std::string errPath_;
};

}  // namespace jack_test

#endif
