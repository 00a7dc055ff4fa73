/*
 * Runs one load, on its own thread after Start() or else inside Take(); the join there makes
 * result_ and failure_ readable without a lock.
 */
#include "dictionary/pending_load.h"

#include <stdexcept>
#include <utility>

#include "dictionary/dictionary_path.h"

namespace tolkar {

// Reads places_, not the moved-from parameter, so places_ must stay declared before path_.
PendingLoad::PendingLoad(std::vector<std::string> places, CacheOptions options, Folding folding)
    : places_(std::move(places)),
      path_(FindDictionary(places_)),
      cache_(std::move(options)),
      folding_(folding) {}

PendingLoad::~PendingLoad() {
  if (thread_.joinable()) thread_.join();
}

void PendingLoad::Start() {
  if (started_ || taken_) return;
  started_ = true;
  thread_ = std::thread([this] { Run(); });
}

// An exception escaping the thread would call std::terminate, so it is kept for Take() to rethrow.
void PendingLoad::Run() noexcept {
  try {
    result_.emplace(cache_.Load(path_, folding_));
  } catch (...) {
    failure_ = std::current_exception();
  }
}

Dictionary PendingLoad::Take() {
  if (taken_) throw std::logic_error("the pending load was taken already");
  taken_ = true;
  if (thread_.joinable()) {
    thread_.join();
  } else {
    Run();
  }
  if (failure_) std::rethrow_exception(std::exchange(failure_, nullptr));
  // With no failure_, Run() has filled result_.
  Dictionary dictionary = std::move(*result_);
  result_.reset();
  return dictionary;
}

}  // namespace tolkar
