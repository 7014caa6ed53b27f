/*
 * Works out which downlinks get a file and which SEEN-BY list its TICs carry. buildRecipients()
 * fills the recipients from the downlinks, reads the old SEEN-BY text word by word over a running
 * address, clears recipients found there or equal to the origin, then adds the survivors and the
 * own address to the list. The order matters: survivors added before the exclusion would exclude
 * themselves. Entries are dropped by clearing the zone, so the counts still cover them, and a
 * final sort brings repeats together to be cleared.
 */
#include "forwarding/recipients.h"

#include <algorithm>
#include <cstring>

#include "common/log.h"
#include "common/text.h"

namespace qrax {

namespace {

// "%hd": an optional sign and decimal digits, kept to 16 bits. False when no number is there.
bool readNumber(std::string_view& text, int16_t& value) {
  std::size_t i = 0;
  bool negative = false;
  if (i < text.size() && (text[i] == '-' || text[i] == '+')) negative = text[i++] == '-';
  if (i == text.size() || text[i] < '0' || text[i] > '9') return false;
  // Unsigned 16-bit arithmetic makes a long number wrap instead of overflowing: 65537 gives 1 and
  // 40000 gives -25536. When no number is found, neither text nor value has been changed.
  uint16_t v = 0;
  for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
    v = static_cast<uint16_t>(v * 10u + static_cast<unsigned>(text[i] - '0'));
  }
  value = static_cast<int16_t>(negative ? static_cast<uint16_t>(0u - v) : v);
  text.remove_prefix(i);
  return true;
}

// Reads the fields in order, each after its separator; stops at the first that does not fit and
// leaves the later ones as they were.
void readFields(std::string_view text, std::initializer_list<int16_t*> fields,
                std::string_view separators) {
  std::size_t i = 0;
  for (int16_t* field : fields) {
    if (i > 0) {
      // separators[i - 1] stands before field i, so there must be one separator fewer than fields.
      // "5020/x" read as net and node sets net to 5020 and leaves node as it was.
      if (text.empty() || text.front() != separators[i - 1]) return;
      text.remove_prefix(1);
    }
    if (!readNumber(text, *field)) return;
    ++i;
  }
}

// A SEEN-BY word read over the running address; false when the word is skipped.
bool readSeenByWord(std::string_view word, FtnAddress& running) {
  const bool dot = word.find('.') != std::string_view::npos;
  const bool colon = word.find(':') != std::string_view::npos;
  const bool slash = word.find('/') != std::string_view::npos;
  // The point is not carried from word to word, but other parts left out are: after 2:5020/10,
  // "20" means 2:5020/20 and "5030/7" means 2:5030/7.
  running.point = 0;
  if (colon && !slash) return false;
  if (colon) {
    if (dot) {
      readFields(word, {&running.zone, &running.net, &running.node, &running.point}, ":/.");
    } else {
      readFields(word, {&running.zone, &running.net, &running.node}, ":/");
    }
  } else if (slash) {
    if (dot) {
      readFields(word, {&running.net, &running.node, &running.point}, "/.");
    } else {
      readFields(word, {&running.net, &running.node}, "/");
    }
  } else if (dot) {
    readFields(word, {&running.node, &running.point}, ".");
  } else {
    readFields(word, {&running.node}, "");
  }
  return true;
}

void logExcluded(const char* format, const FtnAddress& a) {
  if (verbose()) logMessage(format, formatAddress(a).c_str());
}

// The old SEEN-BY entries; restricted to the area's zone once the table ran full.
void readOldSeenBy(std::string_view text, bool fourD, const FtnAddress& areaAddress,
                   const FtnAddress& mainAddress, Recipients& out) {
  // The first pass takes all zones. If the table fills, even exactly with the last word, a second
  // pass starts over and takes only the area's zone; it is the last one, full or not.
  for (bool restricted = false;; restricted = true) {
    out.seenByCount = 0;
    FtnAddress running{mainAddress.zone, mainAddress.net, 0, 0};
    std::string_view rest = text;
    bool full = false;
    for (std::string_view word = takeWord(rest); !word.empty(); word = takeWord(rest)) {
      if (!readSeenByWord(word, running)) continue;
      const auto filled = out.seenBy.begin() + static_cast<std::ptrdiff_t>(out.seenByCount);
      if (std::find(out.seenBy.begin(), filled, running) != filled) continue;
      // Tested after running has moved, so a skipped zone still applies to the shorter words
      // behind it.
      if (restricted && running.zone != areaAddress.zone) continue;
      FtnAddress entry = running;
      if (!fourD) entry.point = 0;
      out.seenBy[out.seenByCount++] = entry;
      if (out.seenByCount == kMaxSeenBy) {
        full = true;
        break;
      }
    }
    if (!full || restricted) return;
  }
}

}  // namespace

void buildRecipients(std::optional<std::string_view> seenByText,
                     std::optional<std::string_view> downlinks, std::string_view origin, bool fourD,
                     const FtnAddress& areaAddress, const FtnAddress& mainAddress,
                     Recipients& out) {
  const std::optional<AddressList> list =
      downlinks ? std::optional<AddressList>(AddressList(*downlinks)) : std::nullopt;
  buildRecipients(seenByText, list ? &*list : nullptr, origin, fourD, areaAddress, mainAddress,
                  out);
}

void buildRecipients(std::optional<std::string_view> seenByText, const AddressList* downlinks,
                     std::string_view origin, bool fourD, const FtnAddress& areaAddress,
                     const FtnAddress& mainAddress, Recipients& out) {
  // The caller may reuse out from file to file, so leftovers are wiped before the early returns
  // below.
  out.recipients.fill(FtnAddress{});
  out.seenBy.fill(FtnAddress{});
  out.recipientCount = 0;
  out.seenByCount = 0;
  if (!downlinks) return;
  out.recipientCount = downlinks->addresses(areaAddress, std::span<FtnAddress>(out.recipients));
  // Without SEEN-BY text the downlinks stand as they are: no exclusion, no origin check, and an
  // empty SEEN-BY list.
  if (!seenByText) return;
  if (verbose())
    consoleOut("--- Old seenby:\n%.*s\n", static_cast<int>(seenByText->size()), seenByText->data());

  readOldSeenBy(*seenByText, fourD, areaAddress, mainAddress, out);
  const std::span<FtnAddress> recipients(out.recipients.data(), out.recipientCount);
  for (std::size_t i = 0; i < out.seenByCount; ++i) {
    const FtnAddress& seen = out.seenBy[i];
    if (seen.zone == 0) break;
    for (FtnAddress& r : recipients) {
      if (r.zone != 0 && r == seen) {
        logExcluded("excluding %s from addrlist\n", r);
        r = FtnAddress{};
      }
    }
  }
  // An origin that does not parse excludes nobody.
  if (std::optional<FtnAddress> o = parseAddress(origin, mainAddress)) {
    for (FtnAddress& r : recipients) {
      if (r.zone != 0 && r == *o) {
        logExcluded("excluding origin %s from addrlist\n", r);
        r = FtnAddress{};
      }
    }
  }

  for (const FtnAddress& r : recipients) {
    // A recipient that finds the table full still gets the file but goes unlisted, which leaves
    // the extra slot to the own address.
    if (r.zone == 0 || out.seenByCount >= kMaxSeenBy) continue;
    if (!fourD || r.point == 0) out.seenBy[out.seenByCount++] = r;
  }
  const auto filled = out.seenBy.begin() + static_cast<std::ptrdiff_t>(out.seenByCount);
  const bool ownListed = std::any_of(out.seenBy.begin(), filled, [&](const FtnAddress& s) {
    return s.zone == areaAddress.zone && s.net == areaAddress.net && s.node == areaAddress.node &&
           (!fourD || s.point == areaAddress.point);
  });
  if (!ownListed) {
    FtnAddress own = areaAddress;
    if (!fourD) own.point = 0;
    out.seenBy[out.seenByCount++] = own;  // the table has one slot beyond the capacity for it
  }

  std::sort(out.seenBy.begin(), out.seenBy.begin() + static_cast<std::ptrdiff_t>(out.seenByCount));
  const FtnAddress* kept = nullptr;
  for (std::size_t i = 0; i < out.seenByCount; ++i) {
    FtnAddress& s = out.seenBy[i];
    if (s.zone == 0) continue;
    // Compared with the last entry kept, not the one just before, whose zone may have been
    // cleared: of three equal entries both later ones go.
    if (kept && s == *kept) {
      s.zone = 0;
    } else {
      kept = &s;
    }
  }
}

}  // namespace qrax
