#include "search/rank.h"

#include <algorithm>
#include <atomic>
#include <exception>
#include <numeric>
#include <system_error>
#include <thread>

#include "presentation/card_formatter.h"

namespace tolkar {
namespace {

// A list this long is formatted on threads of its own while it is read: 999 cards take about
// 3.3 ms on one thread and about as long again to write, and starting a thread costs about
// 0.1 ms. Each thread takes the next few entries still to do, as the cards differ much in
// length (the last ones, matched deep in their text, are the longest).
constexpr size_t kEntriesForThreads = 128;
constexpr size_t kMostThreads = 4;
constexpr size_t kEntriesPerTake = 8;

size_t FormatThreads(size_t entries) {
  const size_t cores = std::max(1u, std::thread::hardware_concurrency());
  return std::clamp(entries / kEntriesForThreads, size_t{1}, std::min(cores, kMostThreads));
}

}  // namespace

// The entries still to format, their state, and the threads formatting them.
struct ResultList::Formatting {
  Formatting(const CardStore& cards_store, std::string_view searched, dicCard* list_entries,
             const int32_t* list_cards, size_t count)
      : store(cards_store),
        query(searched),
        entries(list_entries),
        cards(list_cards),
        ready(count),
        failures(count) {}

  // Formats the entries of each take until none is left.
  void Run() {
    while (TakeOne()) {
    }
  }

  // Formats the entries of the next take; false when none was left.
  bool TakeOne() {
    const size_t n = ready.size();
    const size_t begin = next.fetch_add(kEntriesPerTake);
    if (begin >= n) return false;
    for (size_t i = begin; i < std::min(n, begin + kEntriesPerTake); ++i) {
      try {
        entries[i].text = FormatCard(store.card(cards[i]), query);
      } catch (...) {
        failures[i] = std::current_exception();
      }
      ready[i].store(true, std::memory_order_release);
      ready[i].notify_one();
    }
    return true;
  }

  const CardStore& store;
  const std::string query;
  // The list's own arrays, which stay where they are while it moves: no entry is added once
  // formatting began.
  dicCard* const entries;
  const int32_t* const cards;
  std::vector<std::atomic<bool>> ready;  // entry i's text (or failure) is written
  std::vector<std::exception_ptr> failures;
  std::atomic<size_t> next{0};  // the first entry no thread has taken
  std::vector<std::jthread> threads;
};

ResultList::ResultList() {
  entries_.reserve(kWorkListCapacity);
  cards_.reserve(kWorkListCapacity);
}

ResultList::ResultList(ResultList&&) noexcept = default;

ResultList::~ResultList() {
  if (formatting_ == nullptr) return;
  formatting_->next = formatting_->ready.size();  // nothing more is taken
  formatting_->threads.clear();                   // each ends its take and is joined
}

const dicCard& ResultList::entry(int32_t i) const {
  if (formatting_ != nullptr) {
    std::atomic<bool>& ready = formatting_->ready[static_cast<size_t>(i)];
    // While entry i is still being formatted, the reader formats the next take itself rather
    // than wait (at first no thread has started yet); with none left, it waits.
    while (!ready.load(std::memory_order_acquire) && formatting_->TakeOne()) {
    }
    ready.wait(false, std::memory_order_acquire);
    if (const std::exception_ptr& failure = formatting_->failures[static_cast<size_t>(i)]) {
      std::rethrow_exception(failure);
    }
  }
  return entries_[i];
}

std::vector<int32_t> RankOrder(const MatchList& matches) {
  // One pass per position value, each in card order, is a stable sort by position.
  std::vector<int32_t> order(static_cast<size_t>(matches.count()));
  std::iota(order.begin(), order.end(), 0);
  // Stability keeps equal positions in recorded order; whole-word matches recorded as 0 come
  // first.
  std::stable_sort(order.begin(), order.end(), [&](int32_t a, int32_t b) {
    return matches.entry(a).position < matches.entry(b).position;
  });
  return order;
}

ResultList RankMatches(const CardStore& store, const MatchList& matches, std::string_view query) {
  ResultList results;
  const std::vector<int32_t> order = RankOrder(matches);
  const size_t threads = order.size() >= kEntriesForThreads ? FormatThreads(order.size()) : 0;
  for (const int32_t i : order) {
    const MatchEntry& match = matches.entry(i);
    const std::string_view card = store.card(match.card);
    results.Append(MatchKindOf(card, match.position),
                   threads == 0 ? FormatCard(card, query) : std::string(), match.card);
  }
  if (threads == 0) return results;
  results.formatting_ = std::make_unique<ResultList::Formatting>(
      store, query, results.entries_.data(), results.cards_.data(), order.size());
  ResultList::Formatting& formatting = *results.formatting_;
  formatting.threads.reserve(threads);
  try {
    for (size_t t = 0; t < threads; ++t) {
      formatting.threads.emplace_back([&formatting] { formatting.Run(); });
    }
  } catch (const std::system_error&) {
    // No more threads: the reader formats what they leave (ResultList::entry).
  }
  return results;
}

}  // namespace tolkar
