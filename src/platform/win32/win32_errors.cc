/*
 * Turns a Win32 error code into the failure the services throw. A linear search of one constant
 * table gives the meaning, and the system's message text gives the words for the account. refuse()
 * joins the two: it looks the code up, hands the extended answer to the caller, builds the
 * account, and throws either a critical failure or a plain refusal. Nothing is kept between calls,
 * so the order of calls does not matter here.
 */
#include "platform/win32/win32_errors.h"

#include <windows.h>

#include "platform/failure_account.h"
#include "platform/failures.h"

namespace quarn::platform::win32 {

namespace {

struct Row {
  DWORD error;
  ErrorMeaning meaning;
};

// Anything not listed is refused as access denied, with itself as the extended answer where it
// fits in a byte.
constexpr Row kTable[] = {
    {ERROR_FILE_NOT_FOUND, {refusal::file_not_found, refusal::file_not_found, -1}},
    {ERROR_PATH_NOT_FOUND, {refusal::path_not_found, refusal::path_not_found, -1}},
    {ERROR_BAD_PATHNAME, {refusal::path_not_found, refusal::path_not_found, -1}},
    {ERROR_INVALID_NAME, {refusal::path_not_found, refusal::path_not_found, -1}},
    {ERROR_DIRECTORY, {refusal::path_not_found, refusal::path_not_found, -1}},
    {ERROR_FILENAME_EXCED_RANGE, {refusal::path_not_found, refusal::path_not_found, -1}},
    {ERROR_TOO_MANY_OPEN_FILES, {refusal::too_many_open_files, refusal::too_many_open_files, -1}},
    {ERROR_ACCESS_DENIED, {refusal::access_denied, refusal::access_denied, -1}},
    {ERROR_FILE_EXISTS, {refusal::access_denied, extended::cannot_make_entry, -1}},
    {ERROR_ALREADY_EXISTS, {refusal::access_denied, extended::cannot_make_entry, -1}},
    {ERROR_INVALID_HANDLE, {refusal::invalid_handle, refusal::invalid_handle, -1}},
    {ERROR_INVALID_DRIVE, {refusal::invalid_drive, refusal::invalid_drive, -1}},
    {ERROR_NO_MORE_FILES, {refusal::no_more_files, refusal::no_more_files, -1}},
    {ERROR_SEEK, {refusal::seek_error, refusal::seek_error, -1}},
    {ERROR_NEGATIVE_SEEK, {refusal::seek_error, refusal::seek_error, -1}},
    {ERROR_SHARING_VIOLATION, {refusal::access_denied, extended::sharing_violation, -1}},
    {ERROR_LOCK_VIOLATION, {refusal::access_denied, extended::lock_violation, -1}},
    {ERROR_HANDLE_DISK_FULL, {refusal::disk_full, refusal::disk_full, -1}},
    {ERROR_DISK_FULL, {refusal::disk_full, refusal::disk_full, -1}},
    {ERROR_WRITE_PROTECT,
     {refusal::access_denied, extended::of_critical(critical::write_protected), critical::write_protected}},
    {ERROR_BAD_UNIT, {refusal::access_denied, extended::of_critical(critical::invalid_unit), critical::invalid_unit}},
    {ERROR_NOT_READY, {refusal::access_denied, extended::of_critical(critical::not_ready), critical::not_ready}},
    {ERROR_NOT_DOS_DISK,
     {refusal::access_denied, extended::of_critical(critical::unrecognised_media), critical::unrecognised_media}},
    {ERROR_OUT_OF_PAPER,
     {refusal::access_denied, extended::of_critical(critical::out_of_paper), critical::out_of_paper}},
    {ERROR_WRITE_FAULT, {refusal::access_denied, extended::of_critical(critical::write_fault), critical::write_fault}},
    {ERROR_READ_FAULT, {refusal::access_denied, extended::of_critical(critical::read_fault), critical::read_fault}},
    {ERROR_GEN_FAILURE,
     {refusal::access_denied, extended::of_critical(critical::general_failure), critical::general_failure}},
    {ERROR_CRC, {refusal::access_denied, extended::of_critical(critical::data_error), critical::read_fault}},
};

}  // namespace

// The first row with the code wins, so a code belongs in the table once. With on_create,
// ERROR_DISK_FULL gives access_denied with cannot_make_entry instead of disk_full; every other
// meaning is the same for both kinds of request.
ErrorMeaning error_meaning(unsigned long error, bool on_create) {
  for (const Row& row : kTable) {
    if (row.error != error) continue;
    ErrorMeaning m = row.meaning;
    // A full disk met while making an entry is a refused entry, as DOS answers it.
    if (on_create && m.refusal == refusal::disk_full) m = {refusal::access_denied, extended::cannot_make_entry, -1};
    return m;
  }
  // An unlisted code gets access_denied both as refusal and as extended answer, and is never
  // critical.
  return {refusal::access_denied, refusal::access_denied, -1};
}

std::string error_words(unsigned long error) {
  char text[512];
  // IGNORE_INSERTS is needed because some messages hold placeholders such as %1 and no arguments
  // are given for them. The result is the length without the terminator, or 0 on failure, which
  // includes a message too long for the buffer.
  DWORD n = FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, error, 0, text,
                           sizeof text, nullptr);
  std::string words(text, n);
  // System messages usually end in a full stop and a line break: "Access is denied.\r\n" becomes
  // "Access is denied", ready to stand inside a longer sentence.
  while (!words.empty() &&
         (words.back() == '\r' || words.back() == '\n' || words.back() == ' ' || words.back() == '.')) {
    words.pop_back();
  }
  // A code without a message still says something: 99999 would read "error 99999".
  return words.empty() ? "error " + std::to_string(error) : words;
}

HostAccount error_account(const char* call, unsigned long error, const std::string& path) {
  return HostAccount{call, static_cast<int>(error), path, error_words(error)};
}

void refuse(const char* call, unsigned long error, const std::string& path, std::uint8_t& extended, bool on_create) {
  ErrorMeaning m = error_meaning(error, on_create);
  // Set before either throw, since nothing after them runs and the caller reads it once the
  // failure is caught.
  extended = m.extended;
  HostAccount account = error_account(call, error, path);
  // Only -1 means no critical failure, so the test is >= 0 and a critical code of 0 still counts.
  if (m.critical >= 0) throw CriticalFailure(static_cast<std::uint8_t>(m.critical), true, account);
  refuse_as(m.refusal, account);
}

}  // namespace quarn::platform::win32
