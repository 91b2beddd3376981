#include "platform/json.h"

#include <nlohmann/json.hpp>
#include <optional>

#include "platform/text.h"

namespace platform::json {

std::string quote(std::string_view text) {
  std::string out = "\"";
  for (char32_t c : decodeUtf8(text)) {
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default:
        if (c < 0x20 || c == 0x7f) {
          static constexpr char kHex[] = "0123456789abcdef";
          out += "\\u00";
          out.push_back(kHex[c >> 4]);
          out.push_back(kHex[c & 15]);
        } else {
          out += encodeUtf8(std::u32string_view(&c, 1));
        }
    }
  }
  return out + "\"";
}

// Keeps the address of the target, so the string must outlive this Record and its copies for as
// long as they are used to decode.
Record& Record::text(std::string name, std::string& target) {
  fields_.push_back(Field{std::move(name), &target, nullptr});
  return *this;
}

Record& Record::object(std::string name, Record members) {
  fields_.push_back(Field{std::move(name), nullptr, std::make_shared<const Record>(std::move(members))});
  return *this;
}

const Record::Field* Record::find(std::string_view key) const {
  for (const Field& f : fields_)
    if (f.name == key) return &f;
  // A separate second pass lets an exact match win over an earlier field that differs only in
  // case: with id and then ID bound, the key ID finds the second.
  for (const Field& f : fields_)
    if (equalFold(f.name, key)) return &f;
  return nullptr;
}

namespace {

// The reader's own wording of a syntax error, without the library's tag, cut to a bounded length
// (the text may quote megabytes of what was read). The logger escapes what would break its line.
std::string syntaxMessage(const std::string& what) {
  std::string_view text = what;
  if (text.starts_with("[")) {
    if (const std::size_t end = text.find("] "); end != std::string_view::npos) text.remove_prefix(end + 2);
  }
  constexpr std::size_t kMax = 300;  // characters
  // Cut before it is decoded: no character takes more than 4 bytes, and a character cut in two
  // lies past the first kMax.
  const bool longer = text.size() > 4 * kMax;
  std::u32string chars = decodeUtf8(text.substr(0, 4 * kMax));
  const bool cut = longer || chars.size() > kMax;
  if (chars.size() > kMax) chars.resize(kMax);
  return "json: " + encodeUtf8(chars) + (cut ? "..." : "");
}

// Fills the records while nlohmann's parser reports the document's values in order.
class Filler {
 public:
  // The root starts as the pending slot, so the top-level value obeys the same rules as the value
  // of an object field.
  explicit Filler(const Record& root) : pending_{&root, nullptr, root.name()} {}

  // A syntax error is reported even when a type mismatch came before it.
  const std::optional<Error>& failure() const { return syntaxError_ ? syntaxError_ : typeError_; }

  bool null() { return scalar(nullptr, "null"); }
  bool boolean(bool) { return scalar(nullptr, "boolean"); }
  bool number_integer(nlohmann::json::number_integer_t) { return scalar(nullptr, "number"); }
  bool number_unsigned(nlohmann::json::number_unsigned_t) { return scalar(nullptr, "number"); }
  bool number_float(nlohmann::json::number_float_t, const std::string&) { return scalar(nullptr, "number"); }
  bool string(std::string& value) { return scalar(&value, "string"); }
  bool binary(nlohmann::json::binary_t&) { return scalar(nullptr, "binary data"); }

  bool start_object(std::size_t) {
    if (skipDepth_ > 0 || pending_.text != nullptr || pending_.record == nullptr) return startSkip("object");
    open_.push_back(pending_);
    pending_ = {};
    return true;
  }
  bool key(std::string& key) {
    if (skipDepth_ > 0) return true;
    const Slot& object = open_.back();
    const Record::Field* field = object.record->find(key);
    pending_ = {};
    // The path uses the bound name, not the key's spelling: key HOST under cfg, matched to field
    // host, gives cfg.host.
    if (field != nullptr) pending_ = {field->members.get(), field->text, object.path + "." + field->name};
    return true;
  }
  bool end_object() {
    if (skipDepth_ > 0) {
      --skipDepth_;
    } else {
      open_.pop_back();
    }
    pending_ = {};
    return true;
  }
  bool start_array(std::size_t) { return startSkip("array"); }
  bool end_array() {
    // Needs no test, since start_array raised the depth for this array whether or not its slot was
    // bound.
    --skipDepth_;
    pending_ = {};
    return true;
  }

  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception& e) {
    syntaxError_ = Error(syntaxMessage(e.what()));
    return false;
  }

 private:
  // Where the next value goes: a record, a text field, or nowhere (skipped).
  struct Slot {
    const Record* record = nullptr;
    std::string* text = nullptr;
    std::string path;
    bool bound() const { return record != nullptr || text != nullptr; }
  };

  bool scalar(std::string* value, const char* kind) {
    // Only string() passes a value, so a text slot takes it and other kinds fall through to the
    // mismatch check; null is exempt there and leaves the target as it was.
    if (skipDepth_ == 0 && pending_.bound() && value != nullptr && pending_.text != nullptr) {
      *pending_.text = std::move(*value);
    } else if (skipDepth_ == 0 && pending_.bound() && std::string_view(kind) != "null") {
      mismatch(kind);
    }
    pending_ = {};
    return true;
  }

  bool startSkip(const char* kind) {
    // Must come before the depth rises and pending_ is cleared, because the test and the message
    // read them.
    if (skipDepth_ == 0 && pending_.bound()) mismatch(kind);
    ++skipDepth_;
    pending_ = {};
    return true;
  }

  void mismatch(const char* kind) {
    if (typeError_) return;
    typeError_ = Error("json: cannot decode " + std::string(kind) + " into " + pending_.path + ": want " +
                       (pending_.text != nullptr ? "string or null" : "object or null"));
  }

  Slot pending_;
  std::vector<Slot> open_;     // the records being filled, innermost last
  std::size_t skipDepth_ = 0;  // > 0 inside a skipped object or array
  std::optional<Error> typeError_;
  std::optional<Error> syntaxError_;
};

}  // namespace

Result<void> decode(std::string_view document, const Record& record) {
  // The parser would skip a byte-order mark silently.
  if (document.starts_with("\xEF\xBB\xBF"))
    return fail("json: a byte-order mark before the value is not allowed");
  Filler filler(record);
  // The last two arguments reject anything but white space after the value and make comments
  // syntax errors.
  nlohmann::json::sax_parse(document.begin(), document.end(), &filler, nlohmann::json::input_format_t::json,
                            true, false);
  if (const std::optional<Error>& failure = filler.failure()) return fail(*failure);
  return {};
}

}  // namespace platform::json
