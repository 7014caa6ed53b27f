#pragma once

// -Mgr: the netmail requests of linked systems in MAIL_IN, answered by netmail in MAIL_OUT.
// Subscriptions change the area table in memory; delivery confirmations of other systems go
// to QRAXLOOP.IN.

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

#include "config/area_table.h"
#include "config/main_config.h"
#include "ftn/msg_file.h"
#include "robot/area_report.h"

namespace qrax {

// The lines of a request's text as the robot reads them: a CR ends a line and a LF is dropped.
// A line holds at most kRequestLineMax characters; the character after them ends it and is
// lost, and the rest is read as a new line. A last line without CR is not read.
class RequestLineReader {
 public:
  explicit RequestLineReader(std::string_view text, std::size_t from = 0)
      : text_(text), pos_(from) {}
  bool next(std::string& line);
  std::size_t position() const { return pos_; }  // where the next line starts

 private:
  std::string_view text_;
  std::size_t pos_;
};

inline constexpr std::size_t kRequestLineMax = 79;

// The addresses of a request: the header's nets and nodes, the control lines at the start of
// the text (INTL, MSGID, FMPT, TOPT) applied, zones completed from each other or the main zone.
struct RequestAddresses {
  FtnAddress sender;
  FtnAddress dest;
  std::size_t bodyStart = 0;  // the first line that is no control line
};
RequestAddresses readControlLines(const StoredMessageHeader& header, std::string_view text,
                                  int16_t mainZone);

struct MgrResult {
  int messagesWritten = 0;
};

// Every *.MSG of cfg.mailIn, in the order of their numbers. REPORT.TMP and QUERY.TMP are
// deleted at the end.
// saveAreas, when given, writes the table out after a request changed it and before the request
// is deleted or marked (false: it could not, and the request stays to be read again).
MgrResult scanManagerRequests(const MainConfig& cfg, AreaTable& areas, const RobotFiles& files,
                              const std::function<bool()>& saveAreas = {});

}  // namespace qrax
