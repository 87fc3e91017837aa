// A scratch BBS directory for one test, removed afterwards, and a pseudo-terminal that stands in
// for the printer port and keeps every byte printed.
#pragma once

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

namespace quarn::testing {

class Scratch {
 public:
  // board: the BBS directory's path below the scratch root (any bytes, any depth the host allows).
  explicit Scratch(const std::string& board = "bbs");
  ~Scratch();
  Scratch(const Scratch&) = delete;
  Scratch& operator=(const Scratch&) = delete;

  const std::string& dir() const { return dir_; }    // the BBS directory
  const std::string& root() const { return root_; }  // holds dir and the console capture
  std::string path(const std::string& name) const { return dir_ + "/" + name; }

  void write(const std::string& name, const std::string& bytes) const;
  std::optional<std::string> read(const std::string& name) const;
  bool exists(const std::string& name) const;
  void chmod(const std::string& name, unsigned mode) const;
  void mkdir(const std::string& name) const;

  // The file that stands in for standard output, and what it holds.
  const std::string& console_path() const { return console_; }
  int console_fd() const { return console_fd_; }
  std::string console() const;
  // The same for standard error: the diagnostic lines.
  const std::string& errors_path() const { return errors_; }
  int errors_fd() const { return errors_fd_; }
  std::string errors() const;

 private:
  std::string root_;
  std::string dir_;
  std::string console_;
  int console_fd_ = -1;
  std::string errors_;
  int errors_fd_ = -1;
};

class PrinterPty {
 public:
  PrinterPty();
  ~PrinterPty();
  const std::string& device() const { return device_; }
  // Everything printed so far: every byte that was written to the device before the call.
  std::string printed();

 private:
  int master_ = -1;
  int keeper_ = -1;  // holds the device open so that it survives the printer's close
  std::string device_;
  std::mutex mutex_;
  std::string bytes_;
  std::condition_variable arrived_;
  int marks_ = 0;
  std::atomic<bool> stop_{false};
  std::thread reader_;
};

std::string file_bytes(const std::string& path);
// Makes or empties the file at path and writes the bytes into it; answers whether it could.
bool write_file(const std::string& path, const std::string& bytes);
// Makes everything of the file system that holds path durable.
void sync_file_system(const std::string& path);

}  // namespace quarn::testing
