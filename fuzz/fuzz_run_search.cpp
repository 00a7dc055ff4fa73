// Fuzzes RunSearch on small arbitrary stores, queries and option sets through the fake window,
// with a script of what the user does each time the search processes window events: Esc, a
// change of mode or option, a progress tick, the help screen, or a new search inside the
// running one. Checks that every search comes to an end and leaves the window idle, the view's
// batches closed, the caption on the outer query and the query in the history.
//
// Input: byte 0 the options (bits 0..1 mode, 2 ignore case, 3 "whole word" checked, 4 visible,
// 5 Esc pressed before the search, 6 the query already in the history, 7 with the word forms,
// whose lemmatizer gives the query back and the query without its last byte), then the query, a
// NUL, the pump script, a NUL, and the dictionary text (lines as in the inflated file).
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "dictionary/load_dictionary.h"
#include "fuzz_check.h"
#include "presentation/markup_renderer.h"
#include "search/run_search.h"
#include "search/search_modes.h"
#include "support/fake_search_window.h"
#include "support/w.h"
#include "wordforms/word_forms.h"

namespace tolkar {
namespace {

constexpr int kMaxDepth = 3;      // searches inside searches
constexpr int kMaxSearches = 12;  // searches per input, so an input cannot run for long

SearchMode ModeOf(unsigned bits) { return kModeRules[bits % kModeRules.size()].mode; }

std::string_view Trim(std::string_view s) {
  while (!s.empty() && static_cast<unsigned char>(s.front()) <= 32) s.remove_prefix(1);
  while (!s.empty() && static_cast<unsigned char>(s.back()) <= 32) s.remove_suffix(1);
  return s;
}

std::string_view NextPart(std::string_view& input) {
  const size_t nul = input.find('\0');
  std::string_view part = input.substr(0, nul);
  input.remove_prefix(nul == std::string_view::npos ? input.size() : nul + 1);
  return part;
}

class Session {
 public:
  Session(std::string_view script, const Dictionary& dictionary, const WordForms* forms)
      : script_(script), dictionary_(dictionary), forms_(forms) {
    window_.on_pump = [this] { OnPump(); };
  }

  FakeSearchWindow& window() { return window_; }

  void Search() {
    ++depth_;
    ++searches_;
    RunSearch(window_, dictionary_, forms_);
    --depth_;
  }

 private:
  void OnPump() {
    if (next_ >= script_.size()) return;
    const auto byte = static_cast<unsigned char>(script_[next_++]);
    const unsigned arg = byte / 8;
    switch (byte % 8) {
      case 0:
        if (byte & 0x80) {  // the help button: clear the view and write help lines
          window_.view.Clear();
          RenderMarkup(window_.view, " <b>Tolkar</b> - help ");
          RenderMarkup(window_.view, "");
        }
        break;
      case 1:
        OnEscapeReleased(window_.shared);
        break;
      case 2:
        // As the window's radio buttons do: "whole word" shown where the mode's row says,
        // hidden and unchecked elsewhere.
        window_.mode = ModeOf(arg);
        if (!RuleOf(window_.mode).whole_word) {
          window_.whole_word_visible = false;
          window_.whole_word_checked = false;
        } else {
          window_.whole_word_visible = true;
        }
        break;
      case 3:
        window_.ignore_case = !window_.ignore_case;
        break;
      case 4:
        window_.whole_word_checked = !window_.whole_word_checked;
        break;
      case 5:
        if (depth_ < kMaxDepth && searches_ < kMaxSearches) Search();
        break;
      case 6:  // a history item or the clipboard: another query, then its search
        if (dictionary_.cards.count() > 0) {
          const std::string_view card =
              dictionary_.cards.card(static_cast<int32_t>(arg % dictionary_.cards.count()));
          window_.query = std::string(card.substr(0, card.find("  ")));
        } else {
          window_.query = "x";
        }
        if (depth_ < kMaxDepth && searches_ < kMaxSearches) Search();
        break;
      case 7: {  // a progress tick, which comes only while the progress timer runs
        if (!window_.timer_enabled) break;
        const std::string caption = ProgressCaption(window_.shared.progress);
        FUZZ_CHECK(caption.find(std::to_string(window_.shared.progress.found)) !=
                   std::string::npos);
        window_.SetCaption(caption);
        break;
      }
    }
  }

  std::string_view script_;
  size_t next_ = 0;
  const Dictionary& dictionary_;
  const WordForms* forms_;
  FakeSearchWindow window_;
  int depth_ = 0;
  int searches_ = 0;
};

class EchoLemmatizer : public Lemmatizer {
 public:
  std::vector<std::string> Lemmas(std::string_view word) const override {
    return {std::string(word), std::string(word.substr(0, word.empty() ? 0 : word.size() - 1))};
  }
};

const WordForms& Forms() {
  static const WordForms* forms = new WordForms(
      [](std::string*) -> std::unique_ptr<Lemmatizer> {
        return std::make_unique<EchoLemmatizer>();
      },
      "");
  return *forms;
}

}  // namespace
}  // namespace tolkar

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace tolkar;
  if (size == 0) return 0;
  const uint8_t options = data[0];
  std::string_view input(reinterpret_cast<const char*>(data + 1), size - 1);
  const std::string_view query = NextPart(input);
  const std::string_view script = NextPart(input);

  Dictionary dictionary;
  dictionary.cards = CardStore(std::string(input));
  dictionary.index = LetterIndex(dictionary.cards);

  const bool forms = (options & 128) != 0;
  Session session(script, dictionary, forms ? &Forms() : nullptr);
  FakeSearchWindow& w = session.window();
  w.query = std::string(query);
  w.mode = ModeOf(options & 3);
  w.ignore_case = (options & 4) != 0;
  w.whole_word_checked = (options & 8) != 0;
  w.whole_word_visible = (options & 16) != 0;
  const bool esc_before = (options & 32) != 0;
  w.shared.interrupt_flag = esc_before;
  const std::string trimmed(Trim(query));
  if (options & 64) w.history.push_back(trimmed);
  const size_t history_before = w.history.size();

  session.Search();

  FUZZ_CHECK(w.view.batch_depth == 0);
  FUZZ_CHECK(!w.busy);
  FUZZ_CHECK(!w.animating);
  FUZZ_CHECK(!w.timer_enabled);
  if (trimmed.empty()) {
    FUZZ_CHECK(w.log.empty());
    FUZZ_CHECK(w.view.clears == 0);
    FUZZ_CHECK(w.history.size() == history_before);
    FUZZ_CHECK(w.shared.interrupt_flag == esc_before);
    return 0;
  }
  FUZZ_CHECK(w.HistoryContains(trimmed));
  if (!esc_before) FUZZ_CHECK(!w.shared.interrupt_flag);
  // The outer search ends last, so the caption names its query, unless it took an end that
  // keeps the caption, and such an end processes no events. With the word forms it does, for
  // the additions after mode Exact's no-exact line: a search started then leaves its caption.
  if (!forms || w.pumps == 0) {
    FUZZ_CHECK(w.caption == W("Tolkar: ") + trimmed || (w.pumps == 0 && w.caption == "Tolkar"));
  } else {
    FUZZ_CHECK(w.caption.starts_with("Tolkar"));
  }
  return 0;
}
