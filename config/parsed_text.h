#pragma once

#include <string>

namespace qrax {

// A text of the configuration and the typed form it reads as. The text stays the one truth (the
// table's rewrite writes it as it is); the form is read again only when the text changed, so a
// writer of the text never leaves a stale form behind. Form() is the form of the empty text.
template <class Form>
class ParsedText {
 public:
  const Form& of(const std::string& text) const {
    if (text != source_) {
      form_ = Form(text);
      source_ = text;
    }
    return form_;
  }

 private:
  mutable std::string source_;
  mutable Form form_;
};

}  // namespace qrax
