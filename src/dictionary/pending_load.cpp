/*
 * Runs a dictionary load on a worker thread and hands its outcome over once. The worker leaves a
 * dictionary, an exception or just a card count; after a count, a second thread or Take() itself
 * reads the cards. No lock guards these three members: the caller looks at them only when no
 * worker is running.
 */
#include "dictionary/pending_load.h"

#include <stdexcept>
#include <system_error>
#include <utility>

#include "dictionary/dictionary_path.h"

namespace tolkar {

// path_ is found from the member places_, since the parameter is already moved from, so places_
// must stay declared before path_.
PendingLoad::PendingLoad(std::vector<std::string> places, CacheOptions options, Folding folding,
                         SnapshotRead read)
    : places_(std::move(places)),
      path_(FindDictionary(places_)),
      cache_(std::move(options)),
      folding_(folding),
      read_(read) {}

PendingLoad::~PendingLoad() {
  if (thread_.joinable()) thread_.join();
}

void PendingLoad::Start() {
  if (started_ || taken_) return;
  started_ = true;
  thread_ = std::thread([this] { RunStart(); });
}

void PendingLoad::RunStart() noexcept {
  if (read_ == SnapshotRead::kAfterItsCount) {
    later_cards_ = cache_.SnapshotCardCount(path_);
    if (later_cards_) return;
  }
  RunLoad();
}

void PendingLoad::RunLoad() noexcept {
  try {
    result_.emplace(cache_.Load(path_, folding_));
  } catch (...) {
    failure_ = std::current_exception();
  }
}

std::optional<int32_t> PendingLoad::CardsReadLater() {
  if (taken_ || read_ != SnapshotRead::kAfterItsCount) return std::nullopt;
  if (!started_) Start();
  if (thread_.joinable()) thread_.join();
  // later_cards_ stays set after StartReadingLater(), so result_ or failure_ tells that the cards
  // were read since.
  return result_ || failure_ ? std::nullopt : later_cards_;
}

void PendingLoad::StartReadingLater() {
  // joinable() is tested before the members a running worker may be writing.
  if (taken_ || thread_.joinable() || !later_cards_ || result_ || failure_) return;
  try {
    thread_ = std::thread([this] { RunLoad(); });
  } catch (const std::system_error&) {
    // Take() reads them on its own thread.
  }
}

Dictionary PendingLoad::Take() {
  if (taken_) throw std::logic_error("the pending load was taken already");
  taken_ = true;
  if (thread_.joinable()) thread_.join();
  if (!result_ && !failure_) RunLoad();  // never started, or its read was left for later
  if (failure_) std::rethrow_exception(std::exchange(failure_, nullptr));
  Dictionary dictionary = std::move(*result_);
  result_.reset();
  return dictionary;
}

}  // namespace tolkar
