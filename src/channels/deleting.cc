// Deleting files by name or pattern.
#include "channels/canonical_name.h"
#include "channels/channels.h"
#include "channels/guarded.h"

namespace quarn {

void Channels::remove_files(std::string_view name, Where where) {
  guarded(where, [&] {
    CanonicalName canonical = canonical_name(files_, name);
    // Matches are joined to this prefix to make full names. It keeps its last separator:
    // "C:\OUT\*.TMP" gives "C:\OUT\". With no separator, npos + 1 wraps to 0 and the prefix is
    // empty.
    std::string directory = canonical.name.substr(0, canonical.name.find_last_of("\\/") + 1);
    std::string found;
    try {
      found = files_.find_first(canonical.name);
    } catch (const platform::Refusal& r) {
      throw Error(err::file_not_found).because(r.account()).concerning(canonical.name, "no such file");
    } catch (const platform::CriticalFailure& c) {
      requests_.raise_critical(c);
    }
    for (;;) {
      std::string full = directory + found;
      // Checked for each match just before its removal, so an open file ends the loop with an
      // error while the matches removed before it stay removed.
      if (table_.find_file(full) != nullptr) {
        throw Error(err::file_already_open).concerning(full, "the run has it open");
      }
      try {
        files_.remove(full);
      } catch (const platform::Refusal& r) {
        throw Error(r.code() == platform::refusal::access_denied ? err::path_file_access_error : err::file_not_found)
            .because(r.account())
            .concerning(full);
      } catch (const platform::CriticalFailure& c) {
        requests_.raise_critical(c);
      }
      try {
        found = files_.find_next();
      } catch (const platform::Refusal&) {
        // A refusal here ends the search normally, with at least one file removed; a refusal of
        // the first search is an error instead.
        return;
      } catch (const platform::CriticalFailure& c) {
        requests_.raise_critical(c);
      }
    }
  });
}

}  // namespace quarn
