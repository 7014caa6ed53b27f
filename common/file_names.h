#pragma once

// The letter case the program gives a file name. Classic FidoNet systems name files in DOS 8.3
// form and in upper case; today's file echoes carry long names, whose spelling on a file system
// that tells letter case apart is part of the name.

#include <string>
#include <string_view>

namespace qrax {

// Whether a file name is a DOS 8.3 name: one to eight characters, optionally a dot and one to
// three more, none of them a blank, a control character or one of "*+,/:;<=>?[\]|.
bool isDosFileName(std::string_view name);

// Whether a name from outside (a TIC's File, Lfile, Replaces) names a file of a directory: not
// empty, not "." or "..", and holding no separator of either system nor a drive colon.
bool isPlainFileName(std::string_view name);

// A file name from a TIC or an area directory as the program keeps it: an 8.3 name upper-cased
// (letters a-z only), a long name spelled as given.
std::string fileNameCase(std::string_view name);

}  // namespace qrax
