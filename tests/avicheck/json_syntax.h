// A strict JSON syntax check for the inspector's output: one value, then
// nothing but a trailing newline.
#ifndef ORVELLA_TESTS_AVICHECK_JSON_SYNTAX_H
#define ORVELLA_TESTS_AVICHECK_JSON_SYNTAX_H

#include <ctype.h>

#include <string>

namespace avicheck_test {

// Recursive descent over t_ with one cursor, at_: Value picks a rule from the next character, and
// Members calls back into Value for nested items. It accepts less than JSON allows: whitespace is
// not skipped, and numbers are integers without fraction or exponent, so inspector output that
// gains either needs a change here.
class JsonSyntax {
 public:
  static bool Valid(const std::string& text) {
    JsonSyntax p(text);
    return p.Value(0) &&
           (p.at_ == text.size() || (p.at_ + 1 == text.size() && text[p.at_] == '\n'));
  }

 private:
  explicit JsonSyntax(const std::string& t) : t_(t) {}
  bool Eat(char c) { return at_ < t_.size() && t_[at_] == c ? (++at_, true) : false; }
  bool Value(int depth) {
    // The depth limit bounds the recursion, and the end check keeps the read of t_[at_] below in
    // range.
    if (depth > 200 || at_ >= t_.size()) return false;
    char c = t_[at_];
    if (c == '{') return Members(depth, '}', true);
    if (c == '[') return Members(depth, ']', false);
    if (c == '"') return String();
    if (t_.compare(at_, 4, "true") == 0 || t_.compare(at_, 4, "null") == 0) return at_ += 4, true;
    if (t_.compare(at_, 5, "false") == 0) return at_ += 5, true;
    size_t start = at_;
    Eat('-');
    while (at_ < t_.size() && t_[at_] >= '0' && t_[at_] <= '9') ++at_;
    // A lone "-" and a character that starts no value both end up here without a digit, and fail.
    return at_ > start && t_[at_ - 1] != '-';
  }
  bool Members(int depth, char close, bool named) {
    // Steps over the bracket that Value saw but did not consume. After a comma another item is
    // required, so "[1,]" fails.
    ++at_;
    if (Eat(close)) return true;
    do {
      if (named && !(String() && Eat(':'))) return false;
      if (!Value(depth + 1)) return false;
    } while (Eat(','));
    return Eat(close);
  }
  bool String() {
    if (!Eat('"')) return false;
    while (at_ < t_.size()) {
      unsigned char c = static_cast<unsigned char>(t_[at_++]);
      if (c == '"') return true;
      if (c < 0x20 || c >= 0x7f) return false;  // the inspector escapes these
      if (c == '\\') {
        if (at_ >= t_.size()) return false;
        char e = t_[at_++];
        if (e == 'u') {
          for (int i = 0; i < 4; ++i, ++at_)
            if (at_ >= t_.size() || !isxdigit(static_cast<unsigned char>(t_[at_]))) return false;
        } else if (std::string("\"\\/bfnrt").find(e) == std::string::npos) {
          return false;
        }
      }
    }
    return false;
  }
  const std::string& t_;
  size_t at_ = 0;
};

}  // namespace avicheck_test

#endif
