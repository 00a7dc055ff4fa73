// A load of the dictionary that can start before the window is made: on a thread of its own, so
// that it runs while the application object connects to the display and the window builds its
// controls, and the window's creation handler takes its result where it would load. What the
// load reads of the environment (the places, the cache folder) is read by the caller first, so
// the thread reads nothing that the rest of the start may change.
#ifndef TOLKAR_DICTIONARY_PENDING_LOAD_H_
#define TOLKAR_DICTIONARY_PENDING_LOAD_H_

#include <cstdint>
#include <exception>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "dictionary/load_dictionary.h"
#include "dictionary/snapshot.h"

namespace tolkar {

// Whether a load started ahead reads a matching snapshot at once, or only its header then,
// leaving the cards for later (the window: its first paint needs only how many there are).
enum class SnapshotRead { kAtOnce, kAfterItsCount };

// Example, as the program starts:
//   auto load = std::make_unique<PendingLoad>(DictionaryPlaces(DataFolders::FromEnvironment()),
//                                             CacheOptions::FromEnvironment());
//   load->Start();
//   ... make the application object and the window ...
//   Dictionary dictionary = load->Take();  // or what the load threw
class PendingLoad {
 public:
  // The load of the first dic.dat of `places` (FindDictionary, which looks now) through a cache
  // of `options`, which makes the folded copy of a snapshot's cards as `folding` says; with
  // SnapshotRead::kAfterItsCount, a started load that finds a matching snapshot reads only its
  // header (see CardsReadLater). Nothing is read until Start() or Take().
  // REQUIRES: !places.empty().
  PendingLoad(std::vector<std::string> places, CacheOptions options,
              Folding folding = Folding::kWithTheLoad, SnapshotRead read = SnapshotRead::kAtOnce);
  PendingLoad(const PendingLoad&) = delete;
  PendingLoad& operator=(const PendingLoad&) = delete;
  // Waits for a load still running, then for a snapshot write of the cache.
  ~PendingLoad();

  // Starts the load on a thread of its own. Does nothing when it has started or been taken.
  void Start();
  // With SnapshotRead::kAfterItsCount (else nullopt at once): waits for the started load
  // (starting it when it was not) and returns the number of cards of the matching snapshot
  // when it left reading them for later (DictionaryCache::SnapshotCardCount); nullopt when the
  // load ran whole (Take() gives what it gave) or was taken. Reading them may still fail its
  // checks and inflate the file instead.
  std::optional<int32_t> CardsReadLater();
  // Starts reading the cards left for later on a thread of its own; does nothing when none
  // were left, or they are being read or were taken. Without a thread (the system gives none)
  // Take() reads them.
  void StartReadingLater();
  // Returns the loaded dictionary, or throws what DictionaryCache::Load threw; waits for a
  // started load, and loads on this thread when none was started or its cards were left for
  // later and not started. Once only: a second call throws std::logic_error.
  Dictionary Take();

  // True once Take() was called.
  bool taken() const { return taken_; }
  const std::vector<std::string>& places() const { return places_; }
  // The dictionary file it loads.
  const std::string& path() const { return path_; }
  // The cache it loads through; after Take(), for writing the snapshot of what it loaded.
  DictionaryCache& cache() { return cache_; }

 private:
  // The started load: only the snapshot's card count when the read may wait, else RunLoad.
  void RunStart() noexcept;
  void RunLoad() noexcept;

  std::vector<std::string> places_;
  std::string path_;
  DictionaryCache cache_;
  Folding folding_;
  SnapshotRead read_;
  std::thread thread_;
  bool started_ = false;
  bool taken_ = false;
  // What the load left: one of the two, or neither while its cards wait (later_cards_).
  std::optional<Dictionary> result_;
  std::exception_ptr failure_;
  std::optional<int32_t> later_cards_;
};

}  // namespace tolkar

#endif  // TOLKAR_DICTIONARY_PENDING_LOAD_H_
