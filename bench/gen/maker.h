// What the session makers of the three tools share: the seed and the texts drawn from it, the
// sink the lines go to, the size and shape asked for, and the order of the turns a shape is made
// of. Each tool's maker writes its own lines (claude_session.cc, codex_session.cc,
// grok_session.cc); the draws stay in the order the checksums were made with (see sessions.h).
#pragma once

#include <algorithm>
#include <cstdint>
#include <string>

#include "gen/sessions.h"
#include "gen/text.h"

namespace driftbox::bench {

class SessionMaker {
 public:
  SessionMaker(Random& random, const SessionInfo& info, std::uint64_t target, Shape shape,
               LineSink& sink)
      : r_(random),
        t_(random, style_of(shape)),
        info_(info),
        sink_(sink),
        target_(target),
        ms_(info.start_ms),
        cap_(text_cap(shape, target)),
        shape_(shape) {}
  virtual ~SessionMaker() = default;
  SessionMaker(const SessionMaker&) = delete;
  SessionMaker& operator=(const SessionMaker&) = delete;

  /// The opening lines, then the turns of the shape until the session is as big as asked.
  Written run() {
    opening();
    // At least one turn, also when the opening lines alone fill the requested size.
    bool first = true;
    if (giant_line(shape_)) {
      for (int i = 0; i < TURNS_BEFORE_GIANT; ++i) {
        short_turn(first);
        first = false;
      }
      giant_turn();
    } else if (shape_ == Shape::tiny_lines) {
      do {
        short_turn(first);
        first = false;
      } while (sink_.bytes() < target_);
    } else {
      do {
        turn(first);
        first = false;
      } while (sink_.bytes() < target_);
    }
    return Written{messages_, ms_};
  }

 protected:
  /// The lines before the first turn.
  virtual void opening() = 0;
  /// A turn of the mixed shapes: a prompt, steps of tool calls and texts, an answer. first: the
  /// session's first turn.
  virtual void turn(bool first) = 0;
  /// A prompt and an answer of 20-200 bytes each, now and then one tool call between them (with
  /// texts as short), and the records that go with them.
  virtual void short_turn(bool first) = 0;
  /// The turn that holds nearly all the session: a giant pasted prompt, a short prompt whose one
  /// shell call prints a giant log, or one whose tool call returns the tiny values; then a short
  /// answer.
  virtual void giant_turn() = 0;

  /// A drawn text size in [lo, hi), many short and a few long, at most the shape's cap.
  std::size_t size(std::uint64_t lo, std::uint64_t hi) {
    return static_cast<std::size_t>(std::min(r_.spread(lo, hi), cap_));
  }
  /// What the giant text may take once reserve bytes are kept for the lines around and after it.
  std::size_t giant_bytes(std::uint64_t reserve) const {
    return giant_budget(target_, sink_.bytes(), reserve);
  }

  Random& r_;
  TextMaker t_;
  const SessionInfo& info_;
  LineSink& sink_;
  std::uint64_t target_;
  /// The time of the last record, in milliseconds since 1970.
  std::int64_t ms_;
  std::uint64_t cap_;
  Shape shape_;
  /// The messages driftbox's reader keeps of what was written so far.
  std::uint64_t messages_ = 0;
};

}  // namespace driftbox::bench
