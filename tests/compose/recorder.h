// A small program for the tests of outside commands: a shell script, put in
// its own directory at the front of PATH, that writes its working directory,
// where its standard output goes and each argument to a record file.
#pragma once

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include "core/tempdir.h"

class Recorder {
 public:
  // The script's name, as a template names it.
  static constexpr const char *NAME = "pelk-recorder";

  Recorder() {
    script_ = bin_.write(NAME,
                         "#!/bin/sh\n"
                         "out=$(readlink /proc/$$/fd/1)\n"
                         "{\n"
                         "  echo \"cwd=$(pwd)\"\n"
                         "  echo \"stdout=$out\"\n"
                         "  for a in \"$@\"; do echo \"arg=[$a]\"; done\n"
                         "} > \"$PELK_RECORD\"\n"
                         "echo recorder-output\n"
                         "case \"$PELK_ACTION\" in\n"
                         "  interrupt-parent) kill -INT $PPID ;;\n"
                         "  interrupt-self) kill -INT $$ ;;\n"
                         "  terminate-self) kill -TERM $$ ;;\n"
                         "esac\n"
                         "exit ${PELK_EXIT:-0}\n");
    EXPECT_EQ(0, chmod(script_.c_str(), 0755));
    const char *path = std::getenv("PATH");
    std::string newPath = bin_.path() + ":" + (path ? path : "/usr/bin:/bin");
    setenv("PATH", newPath.c_str(), 1);
    record_ = work_.file("record");
    setenv("PELK_RECORD", record_.c_str(), 1);
    unsetenv("PELK_EXIT");
    unsetenv("PELK_ACTION");
  }

  const std::string &script() const { return script_; }
  // A scratch directory of the test (the record file lives there too).
  const TempDir &work() const { return work_; }

  // 1 when the script ran (and left its record).
  int ran() const {
    std::ifstream in(record_);
    return in.good();
  }
  // The record: "cwd=...", "stdout=...", then one "arg=[...]" per argument.
  std::string record() const {
    std::ifstream in(record_);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
  }

 private:
  TempDir bin_;
  TempDir work_;
  std::string script_;
  std::string record_;
};
