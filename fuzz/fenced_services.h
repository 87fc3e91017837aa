// Services that pass every call to a sandbox's POSIX services, refusing names outside it.
#pragma once

#include "fuzz/sandbox.h"
#include "platform/services.h"

namespace quarn::fuzz {

class FencedServices final : public platform::Services {
 public:
  explicit FencedServices(Sandbox& sandbox) : sandbox_(sandbox), os_(sandbox.posix()) {}

  platform::Version version() override { return os_.version(); }
  int current_drive() override { return os_.current_drive(); }
  bool drive_valid(int drive) override { return os_.drive_valid(drive); }
  std::string current_directory(int drive) override { return os_.current_directory(drive); }
  platform::Handle open(const std::string& name, platform::Access access) override {
    fence(name);
    return os_.open(name, access);
  }
  platform::Handle create(const std::string& name) override {
    fence(name);
    return os_.create(name);
  }
  std::size_t read(platform::Handle h, std::uint8_t* into, std::size_t n) override { return os_.read(h, into, n); }
  std::size_t write(platform::Handle h, const std::uint8_t* b, std::size_t n) override { return os_.write(h, b, n); }
  std::uint32_t seek(platform::Handle h, platform::Origin o, std::int32_t off) override { return os_.seek(h, o, off); }
  void close(platform::Handle h) override { os_.close(h); }
  std::uint16_t device_info(platform::Handle h) override { return os_.device_info(h); }
  void set_device_info(platform::Handle h, std::uint16_t bits) override { os_.set_device_info(h, bits); }
  bool remote(platform::Handle h) override { return os_.remote(h); }
  std::uint8_t extended_error() override { return os_.extended_error(); }
  std::string find_first(const std::string& pattern) override {
    fence(pattern);
    return os_.find_first(pattern);
  }
  std::string find_next() override { return os_.find_next(); }
  void remove(const std::string& name) override {
    fence(name);
    os_.remove(name);
  }
  platform::FileId file_id(platform::Handle h) override { return os_.file_id(h); }
  void lock_board() override { os_.lock_board(); }
  void release_board() override { os_.release_board(); }
  void sync_directory(const std::string& name) override {
    fence(name);
    os_.sync_directory(name);
  }
  void take_report(platform::Handle reader, const std::string& name, const std::string& private_name) override {
    fence(name);
    fence(private_name);
    os_.take_report(reader, name, private_name);
  }
  std::size_t keep_journal(const std::string& name, const std::string& bytes) override {
    fence(name);
    return os_.keep_journal(name, bytes);
  }
  std::optional<std::string> read_journal(const std::string& name) override {
    fence(name);
    return os_.read_journal(name);
  }
  void drop_journal(const std::string& name) override {
    fence(name);
    os_.drop_journal(name);
  }
  void drop_report(const std::string& journal) override {
    if (!journal.empty()) fence(journal);
    os_.drop_report(journal);
  }
  void return_report() override { os_.return_report(); }
  bool stop_requested() override { return os_.stop_requested(); }
  platform::Date date() override { return os_.date(); }
  void console_out(std::uint8_t) override {}
  void clear_screen() override {}
  void screen_out(std::uint8_t) override {}
  int screen_columns() override { return 80; }
  platform::Handle open_printer() override { throw platform::Refusal(platform::refusal::access_denied); }
  void ignore_interrupts() override {}
  void restore_interrupts() override {}
  void wait_key() override {}

 private:
  void fence(const std::string& name) const {
    if (!sandbox_.allowed(name)) throw platform::Refusal(platform::refusal::path_not_found);
  }
  Sandbox& sandbox_;
  platform::PosixServices& os_;
};

}  // namespace quarn::fuzz
