// Every service of the seam, once: what it answers, its name, its parameters, the arguments it
// passes on, and what a wrapper that watches every request is told of it (the name it concerns,
// or its handle and byte count; see ForwardingServices::enter). The methods' enum, their names
// and the forwarding follow from this list, so that a new service is one entry here, its
// declaration (and contract) in its role's interface, and its implementations.
//
//   S(result, name, (parameters), (arguments), (what enter is told))
//
// Not in the list: read_in_place, which is read's request in another form (a wrapper sees it as
// read), and write_each, whose requests come through write one by one.
#pragma once

// Expands the caller's macro S once per service, in this order, so one list can yield
// declarations, names or forwarding bodies. The last three groups stand in parentheses because
// their commas would otherwise split S's arguments; angle brackets give no such cover, so a result
// type with a comma in it needs an alias. The arguments and the told values use the parameter
// names of their own entry, and drive_letter and working_name must be visible where the expansion
// uses them. A told {} stands for no name and -1 for no handle, as in console_out's ({}, -1, 1).
// For seek the count is the offset cast to size_t, so a negative one arrives as a huge number.
#define QUARN_SERVICES(S)                                                                                             \
  S(Version, version, (), (), ())                                                                                     \
  S(int, current_drive, (), (), ())                                                                                   \
  S(bool, drive_valid, (int drive), (drive), (drive_letter(drive)))                                                   \
  S(std::string, current_directory, (int drive), (drive), (drive_letter(drive)))                                      \
  S(Handle, open, (const std::string& name, Access access), (name, access), (name))                                   \
  S(Handle, create, (const std::string& name), (name), (name))                                                        \
  S(std::size_t, read, (Handle h, std::uint8_t * into, std::size_t count), (h, into, count), ({}, h, count))          \
  S(std::size_t, write, (Handle h, const std::uint8_t* bytes, std::size_t count), (h, bytes, count), ({}, h, count))  \
  S(std::uint32_t, seek, (Handle h, Origin origin, std::int32_t offset), (h, origin, offset),                         \
    ({}, h, static_cast<std::size_t>(offset)))                                                                        \
  S(void, close, (Handle h), (h), ({}, h))                                                                            \
  S(void, commit, (Handle h), (h), ({}, h))                                                                           \
  S(std::uint16_t, device_info, (Handle h), (h), ({}, h))                                                             \
  S(void, set_device_info, (Handle h, std::uint16_t bits), (h, bits), ({}, h))                                        \
  S(bool, remote, (Handle h), (h), ({}, h))                                                                           \
  S(std::uint8_t, extended_error, (), (), ())                                                                         \
  S(std::string, find_first, (const std::string& pattern), (pattern), (pattern))                                      \
  S(std::string, find_next, (), (), ())                                                                               \
  S(void, remove, (const std::string& name), (name), (name))                                                          \
  S(FileId, file_id, (Handle h), (h), ({}, h))                                                                        \
  S(std::uint64_t, position, (Handle h), (h), ({}, h))                                                                \
  S(std::string, host_name, (const std::string& name), (name), (name))                                                \
  S(Look, look, (const std::string& name), (name), (name))                                                            \
  S(void, probe, (const std::string& name, Access access), (name, access), (name))                                    \
  S(void, probe_create, (const std::string& name), (name), (name))                                                    \
  S(FileFacts, board_facts, (), (), ())                                                                               \
  S(FileFacts, look_beside, (const std::string& name, const Beside& beside), (name, beside),                          \
    (working_name(name, beside)))                                                                                     \
  S(Handle, open_beside, (const std::string& name, const Beside& beside, Opening how, const std::string& model),      \
    (name, beside, how, model), (working_name(name, beside)))                                                         \
  S(void, probe_beside, (const std::string& name, const Beside& beside, Opening how), (name, beside, how),            \
    (working_name(name, beside)))                                                                                     \
  S(bool, rename_beside, (const std::string& name, const Beside& from, const Beside& to, const FileId& expected),     \
    (name, from, to, expected), (working_name(name, from)))                                                           \
  S(void, remove_beside, (const std::string& name, const Beside& beside, const FileId& expected, Removal removal),    \
    (name, beside, expected, removal), (working_name(name, beside)))                                                  \
  S(void, sync_beside, (const std::string& name, const Beside& beside), (name, beside), (working_name(name, beside))) \
  S(std::optional<Room>, room_beside, (const std::string& name, const Beside& beside), (name, beside),                \
    (working_name(name, beside)))                                                                                     \
  S(FileFacts, look_place, (const std::string& place), (place), (place))                                              \
  S(Handle, open_place, (const std::string& place), (place), (place))                                                 \
  S(void, remove_place, (const std::string& place, const FileId& expected), (place, expected), (place))               \
  S(FileFacts, facts, (Handle h), (h), ({}, h))                                                                       \
  S(bool, may_write_it, (Handle file, const std::string& owner), (file, owner), ({}, file))                           \
  S(bool, try_lock, (Handle h), (h), ({}, h))                                                                         \
  S(std::optional<LockHolder>, lock_holder, (const std::string& name, const Beside& beside), (name, beside),          \
    (working_name(name, beside)))                                                                                     \
  S(bool, hold_report, (Handle reader), (reader), ({}, reader))                                                       \
  S(bool, held_without_leases, (), (), ())                                                                            \
  S(void, let_go_report, (Handle held, std::uint64_t read_to, const std::string& name, const Beside& keep_as),        \
    (held, read_to, name, keep_as), (name, held))                                                                     \
  S(bool, grants_no_leases, (const std::string& name), (name), (name))                                                \
  S(bool, stop_requested, (), (), ())                                                                                 \
  S(bool, pause, (std::chrono::microseconds time), (time), ())                                                        \
  S(std::chrono::milliseconds, wait_bound, (Wait wait), (wait), ())                                                   \
  S(void, wait_begins, (Wait wait), (wait), ())                                                                       \
  S(Date, date, (), (), ())                                                                                           \
  S(void, console_out, (std::uint8_t byte), (byte), ({}, -1, 1))                                                      \
  S(void, clear_screen, (), (), ())                                                                                   \
  S(void, screen_out, (std::uint8_t byte), (byte), ({}, -1, 1))                                                       \
  S(int, screen_columns, (), (), ())                                                                                  \
  S(void, ignore_interrupts, (), (), ())                                                                              \
  S(void, restore_interrupts, (), (), ())                                                                             \
  S(void, wait_key, (), (), ())                                                                                       \
  S(void, error_line, (std::string_view text), (text), ())                                                            \
  S(Handle, open_printer, (), (), ("LPT1"))                                                                           \
  S(PrinterLook, look_printer, (), (), ("LPT1"))                                                                      \
  S(std::string, print_job, (), (), ())                                                                               \
  S(void, cancel_print_job, (const std::string& job), (job), (job))                                                   \
  S(std::string, stopped_queue, (), (), ("LPT1"))
