// Building one message's text in written form.
#include "transcript/text_builder.h"

#include <memory>
#include <optional>
#include <utility>

namespace driftbox {

bool TextBuilder::append_string(const json::View& string) {
  // A string found in written form is taken as it stands, not searched for escapes again.
  const std::optional<std::string_view> written = string.escaped_in_place();
  if (!written) return string.append_escaped_anew(out());
  // A text that is one string so far is only pointed at: most texts are one string, which then
  // goes from the line into the store in one copy rather than two, through built_.
  if (built_.empty() && in_place_.empty()) {
    in_place_ = *written;
  } else {
    out().append(*written);
  }
  return true;
}

std::string_view TextBuilder::finish(TextStore& store, LineKeeper& keeper) {
  std::string_view stored;
  if (!in_place_.empty()) {
    // Only a giant string keeps its read buffer: a small one is copied.
    std::shared_ptr<const void> memory;
    if (in_place_.size() >= IN_PLACE_FROM) memory = keeper.keep(in_place_);
    if (memory) {
      store.hold(std::move(memory));
      stored = in_place_;
    } else {
      stored = store.copy(in_place_);
    }
  } else {
    stored = store.take(std::move(built_));
  }
  clear();
  return stored;
}

std::string_view TextBuilder::store_string(const json::View& value, TextStore& store) {
  clear();
  if (!value.append_escaped(built_)) return {};
  const std::string_view stored = store.copy(built_);
  clear();
  return stored;
}

}  // namespace driftbox
