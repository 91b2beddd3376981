// A JSON reader that fills a record by field names, and JSON quoting for messages.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/error.h"

namespace platform::json {

// `text` as a JSON string literal: quotes, backslashes and control characters escaped, invalid
// UTF-8 replaced. Puts outside text into a message safely.
std::string quote(std::string_view text);

// How the members of one JSON object fill a record: every field is bound to its place, text
// fields to a string, object fields to the record of their own members.
class Record {
 public:
  // `name` names the record in error texts.
  explicit Record(std::string name) : name_(std::move(name)) {}

  Record& text(std::string name, std::string& target);
  Record& object(std::string name, Record members);

  struct Field {
    std::string name;
    std::string* text = nullptr;            // a text field
    std::shared_ptr<const Record> members;  // an object field
  };
  const std::string& name() const { return name_; }
  // The field that a key fills: a field of exactly that name, else the first field whose name
  // equals the key without regard to letter case; nullptr when none.
  const Field* find(std::string_view key) const;

 private:
  std::string name_;
  std::vector<Field> fields_;
};

// Decodes `document` into `record`. The document is exactly one JSON value with only white
// space around it (no byte-order mark): an object, or null, which leaves everything unchanged.
// A key that names a field fills it; a later duplicate wins, and a repeated object field goes
// on filling the same record. A text field takes a string, an object field an object; null
// leaves either unchanged, any other kind of value fails. Keys that name no field are skipped
// with their values. Fields without a key stay as they are.
Result<void> decode(std::string_view document, const Record& record);

}  // namespace platform::json
