/*
 * Produces the message text that announces a TIC file, by filling in a template. writeAnnouncement
 * gathers the TIC fields and opens the template, then expandAnnouncement copies it byte by byte,
 * putting values in place of macros.
 */
#include "letwrap/tic_announcement.h"

#include "common/block_writer.h"
#include "common/file_handle.h"
#include "common/log.h"
#include "common/platform.h"

namespace qrax {

namespace {}  // namespace

bool expandAnnouncement(std::FILE* templateFile, std::FILE* out, const TicFields& fields,
                        const FtnAddress& orig, const std::tm& now) {
  BlockWriter w(out);
  int c;
  while ((c = std::getc(templateFile)) != EOF) {
    // A zero byte would end the packet's zero-terminated message text early.
    if (c == 0) continue;
    if (c != '~') {
      w.put(static_cast<char>(c));
      continue;
    }
    // The byte after "~" is always used up, so "~~N" yields a plain "N".
    const int macro = std::getc(templateFile);
    // Letters are case-sensitive: "~n" is unknown and vanishes.
    switch (macro) {
      case EOF:
        return w.flush();
      case 'N':
        w.put(fields.file);
        break;
      case '?':
        w.put(fields.desc);
        break;
      case 'E':
        w.put(fields.area);
        break;
      case 'O':
        w.put(fields.origin);
        break;
      case 'F':
        w.put(fields.from);
        break;
      case 'A':
        w.put(formatAddress(orig));
        break;
      case 'D':
        // tm_mon counts from 0 and tm_year from 1900: 2 and 124 on the 5th print 05/03/2024.
        w.put(formatText("%02d/%02d/%d", now.tm_mday, now.tm_mon + 1, now.tm_year + 1900));
        break;
      case 'T':
        w.put(formatText("%02d:%02d", now.tm_hour, now.tm_min));
        break;
      default:
        break;  // an unknown macro vanishes with its letter
    }
  }
  return w.flush();
}

bool writeAnnouncement(std::FILE* out, const std::string& ticPath, const std::string& templatePath,
                       const FtnAddress& orig, const std::tm& now) {
  TicFields fields;
  // True lets writePacketData finish the packet without a text.
  if (!readTicFields(ticPath, fields)) return true;
  FileHandle tpl(platform::openFile(templatePath, "rb"));
  if (!tpl) return true;
  return expandAnnouncement(tpl.get(), out, fields, orig, now);
}

}  // namespace qrax
