// What one full search costs to show: 999 cards formatted, and their markups rendered into
// the result view on the offscreen platform, beside the same styled runs inserted through one
// QTextCursor directly (inside one edit block, the events pumped after each card); and the
// same cards with a transcription that the highlight cuts, beside the render without it.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QTextBlockFormat>
#include <QTextCharFormat>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextEdit>
#include <algorithm>
#include <string>
#include <string_view>
#include <vector>

#include "dictionary/headword.h"
#include "presentation/card_formatter.h"
#include "presentation/colors.h"
#include "presentation/markup_renderer.h"
#include "support/gen_dictionary.h"
#include "text/find.h"
#include "ui/qt_cp1251.h"
#include "ui/qt_result_view.h"

namespace tolkar {
namespace {

constexpr int kCards = 999;
// A Cyrillic query that occurs in about one article in five: "ос".
const std::string& Query() {
  static const std::string query = "\xEE\xF1";  // ос
  return query;
}

// 999 long cards holding the query: each joins the articles of five generated cards under one
// headword (about 600 characters and 20 styled runs, as the longest real cards of a frequent
// word), and the longest of those that hold the query are taken.
const std::vector<std::string>& Cards() {
  static const std::vector<std::string> cards = [] {
    const std::string text = GenerateCards(5 * 8000);
    std::vector<std::string> lines;
    for (size_t start = 0; start < text.size();) {
      size_t end = text.find("\r\n", start);
      if (end == std::string::npos) end = text.size();
      lines.push_back(text.substr(start, end - start));
      start = end + 2;
    }
    std::vector<std::string> joined;
    for (size_t i = 0; i + 5 <= lines.size(); i += 5) {
      std::string card = lines[i];
      for (size_t k = i + 1; k < i + 5; ++k) card += lines[k].substr(lines[k].find("  ") + 1);
      if (FindFolded(Query(), card, kFold) != 0) joined.push_back(std::move(card));
    }
    std::stable_sort(joined.begin(), joined.end(), [](const std::string& a, const std::string& b) {
      return a.size() > b.size();
    });
    joined.resize(std::min<size_t>(joined.size(), kCards));
    return joined;
  }();
  return cards;
}

const std::vector<std::string>& Markups() {
  static const std::vector<std::string> markups = [] {
    std::vector<std::string> out;
    for (const std::string& card : Cards()) out.push_back(FormatCard(card, Query()));
    return out;
  }();
  return markups;
}

int64_t Bytes(const std::vector<std::string>& texts) {
  int64_t total = 0;
  for (const std::string& t : texts) total += static_cast<int64_t>(t.size());
  return total;
}

void BM_FormatCard999(benchmark::State& state) {
  const std::vector<std::string>& cards = Cards();
  for (auto _ : state) {
    for (const std::string& card : cards) benchmark::DoNotOptimize(FormatCard(card, Query()));
  }
  state.SetBytesProcessed(state.iterations() * Bytes(cards));
  state.SetLabel("baseline=BM_Render999");
}
BENCHMARK(BM_FormatCard999)->Unit(benchmark::kMillisecond);

// The result view as the window has it: 690 x 277, shown.
struct ShownEdit {
  ShownEdit() : view(&edit) {
    edit.resize(690, 277);
    edit.show();
    QApplication::processEvents();
  }
  QTextEdit edit;
  QtResultView view;
};

// Ends a run the same way for both benchmarks: events pumped, the whole document laid out.
void Settle(QTextEdit& edit) {
  QApplication::processEvents();
  benchmark::DoNotOptimize(edit.document()->size());
}

// Every markup rendered into a shown view in one batch, events pumped after each, as a search
// writes its cards.
void RenderAll(benchmark::State& state, const std::vector<std::string>& markups) {
  ShownEdit shown;
  for (auto _ : state) {
    shown.view.Clear();
    shown.view.BeginBatch();
    for (const std::string& markup : markups) {
      RenderMarkup(shown.view, markup);
      QApplication::processEvents();
    }
    shown.view.EndBatch();
    Settle(shown.edit);
  }
  state.SetBytesProcessed(state.iterations() * Bytes(markups));
}

void BM_Render999(benchmark::State& state) {
  RenderAll(state, Markups());
  state.SetLabel("baseline=BM_QTextCursorBaseline");
}
BENCHMARK(BM_Render999)->Unit(benchmark::kMillisecond);

// The same cards, each with a transcription after its headword that the highlight of the query
// "&t" cuts in three ("['k", "&t", "@:mbl@]"): the worst case of the view's IPA edge, which
// rewrites the pieces written before the "]" in place. Beside the same cards whose bracket is
// never closed ("['k&t@:mbl@)"): the same bytes and runs, shown as they are.
const std::vector<std::string>& CutMarkups(std::string_view transcription) {
  static std::vector<std::string> closed, open;
  std::vector<std::string>& out = transcription.back() == ']' ? closed : open;
  if (out.empty()) {
    for (const std::string& card : Cards()) {
      const std::string_view head = HeadwordOf(card);
      out.push_back(FormatCard(std::string(head) + std::string(kHeadwordSeparator) +
                                   std::string(transcription) + card.substr(head.size()),
                               "&t"));
    }
  }
  return out;
}

void BM_Render999CutTranscriptions(benchmark::State& state) {
  RenderAll(state, CutMarkups("['k&t@:mbl@]"));
}
BENCHMARK(BM_Render999CutTranscriptions)->Unit(benchmark::kMillisecond);

void BM_Render999CutTranscriptions_Baseline(benchmark::State& state) {
  RenderAll(state, CutMarkups("['k&t@:mbl@)"));
}
BENCHMARK(BM_Render999CutTranscriptions_Baseline)->Unit(benchmark::kMillisecond);

// The runs RenderMarkup writes, collected once: text in Unicode with its ready format, or a
// paragraph break.
struct Run {
  QString text;
  QTextCharFormat format;
  bool line_break = false;
};

class CollectingView : public RichTextView {
 public:
  explicit CollectingView(const QPalette& palette) : palette_(palette) {}
  void SetInsertColor(ColorValue color) override {
    if (auto c = QtColorOf(color, palette_)) {
      format_.setForeground(*c);
    } else {
      format_.clearForeground();
    }
  }
  void SetInsertStyle(StyleSet s) override {
    format_.setFontWeight(s.Has(StyleSet::kBold) ? QFont::Bold : QFont::Normal);
    format_.setFontItalic(s.Has(StyleSet::kItalic));
    format_.setFontUnderline(s.Has(StyleSet::kUnderline));
    format_.setFontStrikeOut(s.Has(StyleSet::kStrikeOut));
  }
  void Insert(std::string_view text) override { runs.push_back({ToQString(text), format_}); }
  void LineBreak() override { runs.push_back({QString(), format_, true}); }
  void Clear() override {}
  void AppendLine(std::string_view) override {}
  void EndBatch() override {}
  std::string SelectedText() const override { return {}; }

  std::vector<Run> runs;

 private:
  QPalette palette_;
  QTextCharFormat format_;
};

void BM_QTextCursorBaseline(benchmark::State& state) {
  ShownEdit shown;  // the same edit, set up by the view, which is not used further
  std::vector<std::vector<Run>> cards;
  CollectingView collect(shown.edit.palette());
  for (const std::string& markup : Markups()) {
    collect.runs.clear();
    RenderMarkup(collect, markup);
    cards.push_back(collect.runs);
  }
  QTextEdit& edit = shown.edit;
  QTextCursor cursor(edit.document());
  for (auto _ : state) {
    cursor.select(QTextCursor::Document);
    cursor.removeSelectedText();
    edit.setUpdatesEnabled(false);
    cursor.beginEditBlock();
    for (const std::vector<Run>& card : cards) {
      for (const Run& run : card) {
        if (run.line_break) {
          cursor.insertBlock(QTextBlockFormat(), run.format);
        } else {
          cursor.insertText(run.text, run.format);
        }
      }
      QApplication::processEvents();
    }
    cursor.endEditBlock();
    edit.setUpdatesEnabled(true);
    Settle(edit);
  }
  state.SetBytesProcessed(state.iterations() * Bytes(Markups()));
}
BENCHMARK(BM_QTextCursorBaseline)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace tolkar
