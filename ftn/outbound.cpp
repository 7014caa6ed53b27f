/*
 * Turns a node address into the names a mailer looks for. outboundPath builds on outboundDirectory
 * and adds a hexadecimal file name to the extension its caller passes, while flowLine produces a
 * line of a flow file's content. Flags directories follow a separate scheme: the address text is
 * hashed into a stem, and file names are then matched against it. Only outboundPath with create
 * set touches the disk.
 */
#include "ftn/outbound.h"

#include <utility>

#include "common/fileutil.h"
#include "common/log.h"
#include "common/platform.h"
#include "common/text.h"
#include "common/version.h"

namespace qrax {

std::string_view flowExtension(bool hold, bool direct) {
  if (hold) return kFlowHold;
  return direct ? kFlowDirect : kFlowNormal;
}

std::string outboundDirectory(std::string_view root, int16_t mainZone, const FtnAddress& node) {
  std::string dir(root);
  // The zone suffix extends the root's own last name, so a closing separator has to come off
  // first.
  if (!dir.empty() && node.zone != mainZone) {
    if (dir.back() == kPathSep) dir.pop_back();
    dir += platform::fidoName(
        formatLong(".%03x", static_cast<unsigned>(static_cast<uint16_t>(node.zone))));
    dir += kPathSep;
  }
  // No separator is inserted before the point directory, so a main-zone root must already end in
  // one.
  if (node.point != 0) {
    // The casts through uint16_t hold each part to four digits: -1 gives ffff, not ffffffff.
    dir += platform::fidoName(formatLong("%04x%04x.pnt",
                                         static_cast<unsigned>(static_cast<uint16_t>(node.net)),
                                         static_cast<unsigned>(static_cast<uint16_t>(node.node))));
    dir += kPathSep;
  }
  return dir;
}

std::string outboundPath(std::string_view root, int16_t mainZone, const FtnAddress& node,
                         std::string_view extension, bool create) {
  std::string dir = outboundDirectory(root, mainZone, node);
  if (create && !dir.empty()) makeDirectories(dir, false);
  std::string name;
  name.reserve(8 + extension.size());
  // A point's net and node are already in its directory name.
  if (node.point != 0) {
    appendHex(name, static_cast<uint16_t>(node.point), 8);
  } else {
    appendHex(name, static_cast<uint16_t>(node.net), 4);
    appendHex(name, static_cast<uint16_t>(node.node), 4);
  }
  name += extension;
  return dir += platform::fidoName(std::move(name));
}

std::string flowLine(std::string_view path, bool killAfterSending) {
  std::string line;
  line.reserve(path.size() + 3);
  if (killAfterSending) line += '^';
  line += path;
  line += "\r\n";
  return line;
}

std::string flagsDirKey(const FtnAddress& node) {
  return formatAddressShort(node);
}

std::string flagsDirStem(const FtnAddress& node) {
  return formatText("%08X", static_cast<unsigned>(~crc32OfText(flagsDirKey(node))));
}

bool isFlagsDirFlag(std::string_view fileName, std::string_view stem) {
  // An eight-character stem admits names of 10 to 12 characters; testing this first keeps both
  // index reads below in range.
  if (fileName.size() < stem.size() + 2 || fileName.size() > stem.size() + 4) return false;
  return equalsNoCase(fileName.substr(0, stem.size()), stem) && fileName[stem.size()] == '.' &&
         fileName[stem.size() + 1] == '`';
}

}  // namespace qrax
